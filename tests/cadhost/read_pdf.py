"""Reads the stroked paths of a PDF with pdfminer and reports them.

Output, one item a line: "page N" (from 1) before each page's paths, then one line
per stroked subpath: "path", its line width (as the content stream sets it),
its stroking colour (components joined by commas, "-" for none), then every
point as x and y in millimetres from the page's top left corner, y down.
Numbers are Python's shortest round-trip form, which reads back without the
process locale.
"""
import sys

from pdfminer.converter import PDFLayoutAnalyzer
from pdfminer.layout import LTCurve
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.pdfpage import PDFPage

MM_PER_PT = 25.4 / 72


class Paths(PDFLayoutAnalyzer):
    def __init__(self, manager):
        super().__init__(manager)
        self.top = 0
        self.number = 0

    def begin_page(self, page, ctm):
        super().begin_page(page, ctm)
        self.top = page.mediabox[3]
        self.number += 1
        print("page", self.number)

    def render_char(self, *args, **kwargs):
        return 0  # text is not wanted here; pdftotext reads it

    def receive_layout(self, layout):
        for item in layout:
            if not isinstance(item, LTCurve) or not item.stroke:
                continue
            colour = item.stroking_color
            if colour is None:
                colour = "-"
            elif isinstance(colour, (list, tuple)):
                colour = ",".join(repr(float(c)) for c in colour)
            else:
                colour = repr(float(colour))
            points = []
            for x, y in item.pts:
                points += [repr(x * MM_PER_PT), repr((self.top - y) * MM_PER_PT)]
            print("path", repr(float(item.linewidth)), colour, " ".join(points))


def main(path):
    manager = PDFResourceManager()
    device = Paths(manager)
    interpreter = PDFPageInterpreter(manager, device)
    with open(path, "rb") as f:
        for page in PDFPage.get_pages(f):
            interpreter.process_page(page)


if __name__ == "__main__":
    main(sys.argv[1])
