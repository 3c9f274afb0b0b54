"""Reads a DXF file with ezdxf's recovery loader and reports what it found.

Output, one item a line: "errors N", "fixes N", "warnings N" (log records of
level WARNING and above during loading), each followed by its messages, then
one line per LWPOLYLINE: its layout ("model" or "paper"), "closed" or "open"
as the reader takes its flags (group 70), then every coordinate as its
64-bit pattern in hex, so the reader's values can be compared bit for bit
and read back without a decimal point.
"""
import logging
import struct
import sys

from ezdxf import recover


class Counter(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage())


def bits(value):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", float(value)))[0]


def main(path):
    counter = Counter()
    logging.getLogger("ezdxf").addHandler(counter)
    doc, auditor = recover.readfile(path)
    print("errors", len(auditor.errors))
    for e in auditor.errors:
        print("  error", e.code, e.message)
    print("fixes", len(auditor.fixes))
    for e in auditor.fixes:
        print("  fix", e.code, e.message)
    print("warnings", len(counter.records))
    for message in counter.records:
        print("  warning", message)
    print("version", doc.dxfversion)
    for name, layout in (("model", doc.modelspace()), ("paper", doc.layouts.active_layout())):
        for entity in layout:
            if entity.dxftype() != "LWPOLYLINE":
                print(name, entity.dxftype())
                continue
            values = []
            for x, y in entity.get_points("xy"):
                values += [bits(x), bits(y)]
            print(name, "closed" if entity.closed else "open", " ".join(values))


if __name__ == "__main__":
    main(sys.argv[1])
