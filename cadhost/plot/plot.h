#pragma once
// Full-size output: how a drawing is laid out at 1:1 over sheets of paper.
// The plan is plain data — paper, tile grid, which polyline pieces fall on
// which tile, where the marks and each page's check go — so it can be checked
// without painting anything; pages.h paints it on any paged device (the PDF
// writer and the printer alike).
//
// Page coordinates are millimetres from the paper's top left corner, y down;
// drawing coordinates are the model space's, y up. A tile's drawing
// rectangle lands on the page's content rectangle unscaled.
#include <QDate>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "cadhost/model/drawing.h"

namespace cadhost {

struct Paper {
    QString name;        // as the user and scripts spell it: "A4", "Letter", "roll:914"
    double width = 0;    // mm, the short side; for a roll, its width
    double height = 0;   // mm, the long side; 0 for a roll: as long as the drawing needs
    bool inches = false; // sold in inches: the pages also carry an inch check bar

    bool Roll() const { return height == 0; }
};

// "A4", "A3", "A2", "A1", "A0", "Letter", "Tabloid" (any case), or "roll:<width
// in mm>" with the width a plain decimal number from MinRollWidth to MaxRollWidth.
std::optional<Paper> PaperByName(const QString &name);
QStringList SheetNames(); // the sheet sizes, in menu order
// What PaperByName takes, for a message: "A4、A3、…、Tabloid 或 roll:<宽度 mm>（200 至 2500）".
QString PaperChoices();
inline constexpr double MinRollWidth = 200, MaxRollWidth = 2500;
// The longest page a roll gets; longer drawings are tiled along the roll too.
// PDF readers refuse pages beyond 200 in.
inline constexpr double MaxRollLength = 5000;
// What the user reads for a paper: "A4", "卷筒纸 914 mm".
QString PaperTitle(const Paper &paper);

enum class Orientation { Auto, Portrait, Landscape };

inline constexpr double MaxOverlap = 30;
inline constexpr int MaxTiles = 2000;

struct PlotOptions {
    Paper paper = *PaperByName(QStringLiteral("A4"));
    Orientation orientation = Orientation::Auto; // Auto: the one that needs fewer pages
    double overlap = 10; // mm that neighbouring tiles share on their joining edge, 0..MaxOverlap
    double margin = 10;  // mm left blank round the paper's edge; covers a printer's border
    QString name;        // the drawing's name, on every page
    QDate date;          // in the title block
};

// What is plotted: polylines of one drawing, the whole model space
// (PlotEntities, what a script's ExportPdf gets) or what the user selected.
using Entities = std::vector<const Polyline *>;
Entities PlotEntities(const Drawing &drawing);
Entities PlotSelection(const Drawing &drawing); // in id order

// The segments a polyline is drawn with: one fewer than its vertices, and the
// closing one, from the last vertex back to the first, when it is closed.
inline std::size_t SegmentCount(const Polyline &p) {
    const std::size_t n = p.coordinates.size() / 2;
    return n < 2 ? 0 : n - 1 + (p.closed ? 1 : 0);
}

// Vertex k of a polyline, where k may be the vertex count: the end of a
// closed polyline's closing segment, its first vertex again.
inline QPointF VertexAt(const Polyline &p, std::size_t k) {
    const std::size_t n = p.coordinates.size() / 2;
    const std::size_t i = k < n ? k : k - n;
    return {p.coordinates[2 * i], p.coordinates[2 * i + 1]};
}

// Consecutive vertices first..last (0-based, inclusive, as VertexAt counts
// them) of one entity: a stretch of the polyline that crosses a tile, drawn
// as one path. Segment s joins vertices s and s + 1.
struct Run {
    std::size_t entity = 0;
    std::size_t first = 0, last = 0;
};

struct Segment {
    double x1, y1, x2, y2;
};

struct Tile {
    int column = 0, row = 0; // from 0; row 0 is the top one
    QString label;           // column letter and row number: "B2"
    Box area;                // the drawing rectangle it shows, overlaps included
    std::vector<Run> runs;   // what crosses it; none: a blank tile, left out
    // The check its page carries: the check square where the tile is empty;
    // where no empty place is (check empty), the check bar at the header
    // band's right end, where no drawing goes. The header's own texts keep
    // to headerText, the band less the bar.
    QRectF check, checkBar, headerText;
    int page = 0; // 1-based; 0 when left out
    // Of a printed tile: the plan's marks that fall on it (indices), and
    // which neighbours are printed, whose paper's edge its page shows.
    std::vector<std::size_t> marks;
    struct {
        bool left = false, right = false, above = false, below = false;
    } printedBeside;

    bool Blank() const { return runs.empty(); }
};

// Everything the pages show, decided here: the painter only reads it.
struct Plan {
    PlotOptions options;
    QString paperTitle;                              // PaperTitle(options.paper)
    Orientation orientation = Orientation::Portrait; // as chosen, never Auto
    QSizeF page;                                     // mm, as oriented
    QRectF header;  // the band at the top of each page: label, grid, page, name; a check bar
    QRectF content; // where a tile's area lands, the same on every tile page
    int columns = 0, rows = 0;
    double stepX = 0, stepY = 0; // from one tile's area to the next's: size less overlap
    Box extents{};               // of the plotted entities
    std::vector<Tile> tiles;     // row by row, from the top left
    std::vector<Segment> marks;  // alignment crosses and ticks, drawing coordinates
    int pages = 0;               // the overview page, if any, and every printed tile
    // A drawing on one sheet is that sheet alone, its title block on it
    // beside the check square; a tiled one starts with the overview.
    bool overviewPage = true;
    // The first page: the drawing scaled to fit, the title block, the check
    // square. On a single sheet only the title block is used, on that page.
    QRectF overview, titleBlock, overviewCheck;
    double overviewScale = 0; // page mm per drawing mm on the first page
    QSizeF overviewGrid;      // the whole tile grid, drawing mm
    QPointF overviewOrigin;   // where the grid's top left corner lands on the first page

    int PrintedTiles() const { return overviewPage ? pages - 1 : pages; }
};

// The page plan, or nullopt with the reason in why (no entities, a drawing too
// large for MaxTiles, paper too small for the check square, options out of
// range).
std::optional<Plan> MakePlan(const Entities &entities, const PlotOptions &options, QString &why);

// Where a drawing point lands on the tile's page.
inline QPointF PagePoint(const Plan &plan, const Tile &tile, double x, double y) {
    return {plan.content.left() + (x - tile.area.minX), plan.content.top() + (tile.area.maxY - y)};
}

// Column letters as in a spreadsheet: 0 -> "A", 25 -> "Z", 26 -> "AA".
QString ColumnLetters(int column);

inline constexpr double CheckSide = 100; // mm
// The check bar's line is CheckSide long, this far from the band's right end;
// the header's texts stop CheckBarGap short of it.
inline constexpr double CheckBarEnd = 0.5, CheckBarGap = 3;
// The title block: its rows, each this high (mm), CheckSide wide on a single
// sheet.
inline constexpr int TitleRows = 7;
inline constexpr double TitleRowHeight = 7;

} // namespace cadhost
