#include "cadhost/plot/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cadhost {

namespace {

// clang-format off
struct Sheet {
    const char *name;
    double width, height; // mm
    bool inches;
};
const Sheet Sheets[] = {
    {"A4",      210,   297,   false},
    {"A3",      297,   420,   false},
    {"A2",      420,   594,   false},
    {"A1",      594,   841,   false},
    {"A0",      841,   1189,  false},
    {"Letter",  215.9, 279.4, true},
    {"Tabloid", 279.4, 431.8, true},
};
// clang-format on

constexpr char RollPrefix[] = "roll:";
constexpr double HeaderHeight = 10; // mm
// The content rectangle's short side must hold the check square with room
// round it, and the first page's title block beside it.
constexpr double MinContent = 160;
// The check square keeps clear of the overlap and its marks.
constexpr double CheckInset = 2;
constexpr double TickSpacing = 100;

// A plain decimal number: digits, optionally a point and more digits. No sign,
// exponent, spaces or locale: "914", "914.4".
std::optional<double> PlainNumber(const QString &text) {
    const QByteArray bytes = text.toLatin1();
    bool point = false, digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point && digit && i + 1 < text.size()) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    double value = 0;
    const auto [end, fault] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (fault != std::errc() || end != bytes.data() + bytes.size()) return std::nullopt;
    return value;
}

// Tiles needed to cover extent with pieces of size content that share
// overlap; MaxTiles + 1 stands for "too many".
int TilesAlong(double extent, double content, double overlap) {
    if (extent <= content) return 1;
    const double n = std::ceil((extent - overlap) / (content - overlap));
    return n > MaxTiles ? MaxTiles + 1 : static_cast<int>(n);
}

int Clamp(double value, int low, int high) {
    if (!(value >= low)) return low; // also NaN
    if (value > high) return high;
    return static_cast<int>(value);
}

Box Grow(Box b, double by) {
    return {b.minX - by, b.minY - by, b.maxX + by, b.maxY + by};
}

// The page rectangle r of a tile in drawing coordinates.
Box DrawingBox(const Plan &plan, const Tile &tile, const QRectF &r) {
    const QRectF c = plan.content;
    return {tile.area.minX + (r.left() - c.left()), tile.area.maxY - (r.bottom() - c.top()),
            tile.area.minX + (r.right() - c.left()), tile.area.maxY - (r.top() - c.top())};
}

// A place of the given size on the tile's page, clear of the overlaps, where
// no line of the tile comes within 1 mm and that meets none of taken: the
// content's corners first (bottom left, bottom right, top left, top right),
// then every place on a grid across it, row by row from the bottom. The
// grid's step keeps a roll's long page to a few hundred tries.
std::optional<QRectF> FreePlace(const Entities &entities, const Plan &plan, const Tile &tile,
                                QSizeF size, const std::vector<QRectF> &taken = {}) {
    const QRectF c = plan.content;
    const double inset = plan.options.overlap + CheckInset;
    const double left = c.left() + inset, right = c.right() - inset - size.width();
    const double top = c.top() + inset, bottom = c.bottom() - inset - size.height();
    if (right < left || bottom < top) return std::nullopt;
    // Each run's bounding box, so that most places are cleared of a run
    // without looking at its segments.
    std::vector<Box> runBoxes;
    for (const Run &run : tile.runs) {
        const Polyline &line = *entities[run.entity];
        const QPointF first = VertexAt(line, run.first);
        Box b{first.x(), first.y(), first.x(), first.y()};
        for (std::size_t i = run.first + 1; i <= run.last; ++i) {
            const QPointF v = VertexAt(line, i);
            b = Union(b, {v.x(), v.y(), v.x(), v.y()});
        }
        runBoxes.push_back(b);
    }
    const auto free = [&](const QRectF &r) {
        for (const QRectF &t : taken)
            if (r.intersects(t)) return false;
        const Box box = Grow(DrawingBox(plan, tile, r), 1);
        for (std::size_t k = 0; k < tile.runs.size(); ++k) {
            const Box &b = runBoxes[k];
            if (b.maxX < box.minX || b.minX > box.maxX || b.maxY < box.minY || b.minY > box.maxY)
                continue;
            const Run &run = tile.runs[k];
            const Polyline &line = *entities[run.entity];
            for (std::size_t i = run.first; i < run.last; ++i) {
                const QPointF a = VertexAt(line, i), c = VertexAt(line, i + 1);
                if (SegmentMeetsBox(a.x(), a.y(), c.x(), c.y(), box)) return false;
            }
        }
        return true;
    };
    for (const QPointF corner :
         {QPointF(left, bottom), QPointF(right, bottom), QPointF(left, top), QPointF(right, top)})
        if (const QRectF r(corner, size); free(r)) return r;
    constexpr int Steps = 24;
    const double stepX = std::max(5.0, (right - left) / Steps);
    const double stepY = std::max(5.0, (bottom - top) / Steps);
    for (double y = bottom; y >= top; y -= stepY)
        for (double x = left; x <= right; x += stepX)
            if (const QRectF r(QPointF(x, y), size); free(r)) return r;
    return std::nullopt;
}

// The tile's check: the square where the tile is empty, else the bar in
// the header band, which keeps clear of the drawing on any tile.
void PlaceCheck(const Entities &entities, const Plan &plan, Tile &tile) {
    const QRectF h = plan.header;
    tile.headerText = h;
    if (const std::optional<QRectF> r = FreePlace(entities, plan, tile, {CheckSide, CheckSide})) {
        tile.check = *r;
        return;
    }
    tile.checkBar = QRectF(h.right() - CheckBarEnd - CheckSide, h.top(), CheckSide, h.height());
    tile.headerText.setRight(tile.checkBar.left() - CheckBarGap);
}

// A drawing that fits one sheet: the check square and the title block where
// the sheet is empty, with the drawing centred or else pushed into one of the
// content's corners to make room; false when no placement leaves room for
// both, and the drawing then gets the overview page.
bool LayOutSingleSheet(const Entities &entities, Plan &p) {
    Tile &t = p.tiles.front();
    const Box centred = t.area, &e = p.extents;
    const double width = centred.maxX - centred.minX, height = centred.maxY - centred.minY;
    const double inset = p.options.overlap + CheckInset;
    // How far the drawing may go towards each side: the inset, or what room
    // there is.
    const double spareX = width - (e.maxX - e.minX), spareY = height - (e.maxY - e.minY);
    const double dx = std::min(inset, spareX / 2), dy = std::min(inset, spareY / 2);
    const double lefts[] = {e.minX - dx, e.maxX + dx - width};
    const double tops[] = {e.maxY + dy, e.minY - dy + height};
    std::vector<Box> areas = {centred};
    for (const double top : tops)
        for (const double left : lefts)
            areas.push_back({left, top - height, left + width, top});
    const QSizeF block(CheckSide, TitleRows * TitleRowHeight);
    for (const Box &area : areas) {
        t.area = area; // every line stays on the tile: its runs are the same
        const std::optional<QRectF> square = FreePlace(entities, p, t, {CheckSide, CheckSide});
        if (!square) continue;
        const std::optional<QRectF> title = FreePlace(entities, p, t, block, {*square});
        if (!title) continue;
        t.check = *square;
        t.headerText = p.header;
        p.overviewCheck = *square;
        p.titleBlock = *title;
        return true;
    }
    t.area = centred;
    return false;
}

// The crosses at the corners where four tiles meet and the ticks across each
// joining edge, all on the overlap's centre line, so that the same marks of
// two neighbours lie on each other when their overlaps do.
std::vector<Segment> Marks(const Plan &p) {
    std::vector<Segment> marks;
    const double ov = p.options.overlap;
    const double arm = std::max(ov / 2, 3.0);
    const double width = p.content.width(), height = p.content.height();
    const double x0 = p.tiles.front().area.minX, top = p.tiles.front().area.maxY;
    std::vector<double> joinX, joinY;
    for (int c = 0; c + 1 < p.columns; ++c)
        joinX.push_back(x0 + (c + 1) * p.stepX + ov / 2);
    for (int r = 0; r + 1 < p.rows; ++r)
        joinY.push_back(top - r * p.stepY - height + ov / 2);
    for (const double x : joinX)
        for (const double y : joinY) {
            marks.push_back({x - arm, y, x + arm, y});
            marks.push_back({x, y - arm, x, y + arm});
        }
    // Ticks from the middle of each edge outwards, clear of the corners.
    const auto along = [&](double low, double high, auto &&tick) {
        const double middle = low / 2 + high / 2, clear = ov + 5;
        tick(middle);
        for (double d = TickSpacing; middle + d <= high - clear; d += TickSpacing) {
            tick(middle + d);
            tick(middle - d);
        }
    };
    for (const double x : joinX)
        for (int r = 0; r < p.rows; ++r)
            along(top - r * p.stepY - height, top - r * p.stepY, [&](double y) {
                marks.push_back({x - arm, y, x + arm, y});
            });
    for (const double y : joinY)
        for (int c = 0; c < p.columns; ++c)
            along(x0 + c * p.stepX, x0 + c * p.stepX + width, [&](double x) {
                marks.push_back({x, y - arm, x, y + arm});
            });
    return marks;
}

// The first page: the drawing with its tile grid, the title block and the
// check square. A wide content rectangle gets a column on the right for the
// last two, a tall one a band at the bottom.
void LayOutOverview(Plan &p) {
    const QRectF c = p.content;
    const double side = CheckSide + 4;
    if (c.width() >= c.height()) {
        p.overviewCheck =
            QRectF(c.right() - CheckSide, c.bottom() - CheckSide, CheckSide, CheckSide);
        p.titleBlock = QRectF(c.right() - CheckSide, c.top(), CheckSide, c.height() - side);
        p.overview = QRectF(c.left(), c.top(), c.width() - side, c.height());
    } else {
        p.overviewCheck = QRectF(c.left(), c.bottom() - CheckSide, CheckSide, CheckSide);
        p.titleBlock = QRectF(c.left() + side, c.bottom() - CheckSide, c.width() - side, CheckSide);
        p.overview = QRectF(c.left(), c.top(), c.width(), c.height() - side);
    }
    // Room for the caption above the picture, which is centred below it.
    const double gridW = p.columns * p.stepX + p.options.overlap;
    const double gridH = p.rows * p.stepY + p.options.overlap;
    const double s = std::min((p.overview.width() - 4) / gridW, (p.overview.height() - 12) / gridH);
    p.overviewScale = s;
    p.overviewGrid = QSizeF(gridW, gridH);
    p.overviewOrigin = QPointF(p.overview.left() + (p.overview.width() - gridW * s) / 2,
                               p.overview.top() + 10 + (p.overview.height() - 12 - gridH * s) / 2);
}

std::optional<Plan> PlanFor(const Entities &entities, const PlotOptions &o, const Box &ext,
                            Orientation orientation, QString &why) {
    Plan p;
    p.options = o;
    p.orientation = orientation;
    p.extents = ext;
    const double w = ext.maxX - ext.minX, h = ext.maxY - ext.minY;
    const double ov = o.overlap, frame = 2 * o.margin;
    const bool portrait = orientation == Orientation::Portrait;
    double width = 0, height = 0; // content
    if (!o.paper.Roll()) {
        const double pw = portrait ? o.paper.width : o.paper.height;
        const double ph = portrait ? o.paper.height : o.paper.width;
        p.page = QSizeF(pw, ph);
        width = pw - frame;
        height = ph - frame - HeaderHeight;
    } else if (portrait) {
        // Across the roll as wide as it is, along it as long as the drawing needs.
        width = o.paper.width - frame;
        const double longest = MaxRollLength - frame - HeaderHeight;
        height = h <= longest ? std::max(h, MinContent) : longest;
        p.page = QSizeF(o.paper.width, height + frame + HeaderHeight);
    } else {
        height = o.paper.width - frame - HeaderHeight;
        const double longest = MaxRollLength - frame;
        width = w <= longest ? std::max(w, MinContent) : longest;
        p.page = QSizeF(width + frame, o.paper.width);
    }
    const double least = std::max(MinContent, CheckSide + 2 * (ov + CheckInset));
    if (width < least || height < least) {
        why = QStringLiteral("纸张太小：每页可用 %1 × %2 mm，至少需要 %3 × %3 mm")
                  .arg(width, 0, 'f', 1)
                  .arg(height, 0, 'f', 1)
                  .arg(least, 0, 'f', 1);
        return std::nullopt;
    }
    p.header = QRectF(o.margin, o.margin, p.page.width() - frame, HeaderHeight);
    p.content = QRectF(o.margin, o.margin + HeaderHeight, width, height);
    p.columns = TilesAlong(w, width, ov);
    p.rows = TilesAlong(h, height, ov);
    if (!std::isfinite(w) || !std::isfinite(h) || p.columns > MaxTiles || p.rows > MaxTiles ||
        double(p.columns) * p.rows > MaxTiles) {
        why = QStringLiteral("图形太大：%1 × %2 mm 在此纸张上超过 %3 块")
                  .arg(w, 0, 'g', 6)
                  .arg(h, 0, 'g', 6)
                  .arg(MaxTiles);
        return std::nullopt;
    }
    p.stepX = width - ov;
    p.stepY = height - ov;
    // The grid centred on the drawing, so the spare paper is shared evenly.
    const double x0 = ext.minX - ((p.columns * p.stepX + ov) - w) / 2;
    const double top = ext.maxY + ((p.rows * p.stepY + ov) - h) / 2;
    for (int r = 0; r < p.rows; ++r)
        for (int c = 0; c < p.columns; ++c) {
            Tile t;
            t.column = c;
            t.row = r;
            t.label = ColumnLetters(c) + QString::number(r + 1);
            t.area.minX = x0 + c * p.stepX;
            t.area.maxX = t.area.minX + width;
            t.area.maxY = top - r * p.stepY;
            t.area.minY = t.area.maxY - height;
            p.tiles.push_back(std::move(t));
        }

    // The tiles a segment meets, found from its bounding box (one more on
    // each side against rounding, then the exact test).
    const auto tilesMeeting = [&](double xa, double ya, double xb, double yb, auto &&take) {
        const int c0 =
            Clamp(std::floor((std::min(xa, xb) - x0 - width) / p.stepX), 0, p.columns - 1);
        const int c1 = Clamp(std::floor((std::max(xa, xb) - x0) / p.stepX) + 1, 0, p.columns - 1);
        const int r0 =
            Clamp(std::floor((top - height - std::max(ya, yb)) / p.stepY), 0, p.rows - 1);
        const int r1 = Clamp(std::floor((top - std::min(ya, yb)) / p.stepY) + 1, 0, p.rows - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t k = static_cast<std::size_t>(r) * p.columns + c;
                if (SegmentMeetsBox(xa, ya, xb, yb, p.tiles[k].area)) take(k);
            }
    };
    // Each segment goes to the tiles it crosses and extends a tile's last
    // run when it follows on from it.
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> lastEntity(p.tiles.size(), None), lastSegment(p.tiles.size(), None);
    for (std::size_t e = 0; e < entities.size(); ++e) {
        const std::vector<double> &v = entities[e]->coordinates;
        const std::size_t segments = SegmentCount(*entities[e]);
        for (std::size_t segment = 0; segment < segments; ++segment) {
            // The closing segment ends at the first vertex.
            const std::size_t i = 2 * segment, j = i + 2 < v.size() ? i + 2 : 0;
            tilesMeeting(v[i], v[i + 1], v[j], v[j + 1], [&](std::size_t k) {
                Tile &t = p.tiles[k];
                if (lastEntity[k] == e && lastSegment[k] + 1 == segment)
                    t.runs.back().last = segment + 1;
                else
                    t.runs.push_back({e, segment, segment + 1});
                lastEntity[k] = e;
                lastSegment[k] = segment;
            });
        }
    }

    p.paperTitle = PaperTitle(o.paper);
    if (p.tiles.size() == 1 && !p.tiles.front().Blank() && LayOutSingleSheet(entities, p)) {
        p.overviewPage = false;
        p.pages = 1;
        p.tiles.front().page = 1;
        return p;
    }
    p.pages = 1;
    for (Tile &t : p.tiles) {
        if (t.Blank()) continue;
        t.page = ++p.pages;
        PlaceCheck(entities, p, t);
    }
    p.marks = Marks(p);
    for (std::size_t m = 0; m < p.marks.size(); ++m) {
        const Segment &s = p.marks[m];
        tilesMeeting(s.x1, s.y1, s.x2, s.y2, [&](std::size_t k) {
            if (!p.tiles[k].Blank()) p.tiles[k].marks.push_back(m);
        });
    }
    const auto printed = [&](const Tile &t, int dc, int dr) {
        const int c = t.column + dc, r = t.row + dr;
        return c >= 0 && r >= 0 && c < p.columns && r < p.rows &&
               !p.tiles[static_cast<std::size_t>(r) * p.columns + c].Blank();
    };
    for (Tile &t : p.tiles)
        if (!t.Blank())
            t.printedBeside = {printed(t, -1, 0), printed(t, 1, 0), printed(t, 0, -1),
                               printed(t, 0, 1)};
    LayOutOverview(p);
    return p;
}

} // namespace

std::optional<Paper> PaperByName(const QString &name) {
    for (const Sheet &s : Sheets)
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return Paper{QLatin1String(s.name), s.width, s.height, s.inches};
    if (!name.startsWith(QLatin1String(RollPrefix), Qt::CaseInsensitive)) return std::nullopt;
    const QString widthText = name.mid(int(sizeof RollPrefix) - 1);
    const std::optional<double> width = PlainNumber(widthText);
    if (!width || *width < MinRollWidth || *width > MaxRollWidth) return std::nullopt;
    return Paper{QLatin1String(RollPrefix) + widthText, *width, 0, false};
}

QStringList SheetNames() {
    QStringList names;
    for (const Sheet &s : Sheets)
        names << QLatin1String(s.name);
    return names;
}

QString PaperChoices() {
    return QStringLiteral("%1 或 roll:<宽度 mm>（%2 至 %3）")
        .arg(SheetNames().join(QStringLiteral("、")))
        .arg(MinRollWidth)
        .arg(MaxRollWidth);
}

QString PaperTitle(const Paper &paper) {
    if (paper.Roll()) return QStringLiteral("卷筒纸 %1 mm").arg(paper.width, 0, 'g', 6);
    return paper.name;
}

Entities PlotEntities(const Drawing &drawing) {
    Entities out;
    for (const Polyline &p : drawing.modelSpace.entities)
        out.push_back(&p);
    return out;
}

Entities PlotSelection(const Drawing &drawing) {
    Entities out;
    for (const int id : drawing.selection)
        if (const Polyline *p = drawing.modelSpace.Find(id)) out.push_back(p);
    return out;
}

QString ColumnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

std::optional<Plan> MakePlan(const Entities &entities, const PlotOptions &options, QString &why) {
    if (!(options.overlap >= 0 && options.overlap <= MaxOverlap)) {
        why = QStringLiteral("重叠宽度须在 0 至 %1 mm 之间").arg(MaxOverlap);
        return std::nullopt;
    }
    if (!(options.margin >= 0 && options.margin <= 50)) {
        why = QStringLiteral("页边距须在 0 至 50 mm 之间");
        return std::nullopt;
    }
    // From the vertices themselves: what is plotted need not be a block's
    // entity with its box kept.
    std::optional<Box> ext;
    for (const Polyline *p : entities)
        if (p->coordinates.size() >= 2) Grow(ext, BoxOf(p->coordinates));
    if (!ext) {
        why = QStringLiteral("模型空间中没有可输出的对象");
        return std::nullopt;
    }
    if (options.orientation != Orientation::Auto)
        return PlanFor(entities, options, *ext, options.orientation, why);

    QString portraitWhy, landscapeWhy;
    std::optional<Plan> portrait =
        PlanFor(entities, options, *ext, Orientation::Portrait, portraitWhy);
    std::optional<Plan> landscape =
        PlanFor(entities, options, *ext, Orientation::Landscape, landscapeWhy);
    if (!portrait && !landscape) {
        why = portraitWhy;
        return std::nullopt;
    }
    if (!portrait) return landscape;
    if (!landscape) return portrait;
    // Fewer pages; on a tie, for a roll, less paper; else portrait.
    if (landscape->pages != portrait->pages)
        return landscape->pages < portrait->pages ? landscape : portrait;
    const auto paper = [](const Plan &p) { return p.page.width() * p.page.height(); };
    if (options.paper.Roll() && paper(*landscape) < paper(*portrait)) return landscape;
    return portrait;
}

} // namespace cadhost
