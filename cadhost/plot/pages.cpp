#include "cadhost/plot/pages.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <cmath>

#include "cadhost/files/dxf.h"

namespace cadhost {

namespace {

// clang-format off
const QColor Ink(0, 0, 0);
const QColor CheckInk(0, 0, 255);  // the check square stands apart from the pattern
const QColor MarkInk(64, 64, 64);
const QColor FrameInk(150, 150, 150);
const QColor BlankFill(225, 225, 225);
constexpr double OutlineWidth = 0.25; // mm
constexpr double MarkWidth = 0.18;
constexpr double FrameWidth = 0.1;
constexpr double CheckWidth = 0.3;
constexpr double OverviewWidth = 0.2;
// The overview is scaled down: vertices closer than this on its paper add nothing.
constexpr double OverviewDetail = 0.1; // mm, half the line's width
// clang-format on

QPageSize::PageSizeId SheetId(const QString &name) {
    // clang-format off
    const struct { const char *name; QPageSize::PageSizeId id; } ids[] = {
        {"A4", QPageSize::A4}, {"A3", QPageSize::A3}, {"A2", QPageSize::A2},
        {"A1", QPageSize::A1}, {"A0", QPageSize::A0},
        {"Letter", QPageSize::Letter}, {"Tabloid", QPageSize::Tabloid},
    };
    // clang-format on
    for (const auto &i : ids)
        if (name == QLatin1String(i.name)) return i.id;
    return QPageSize::Custom;
}

QString Mm(double value) {
    return QString::number(value, 'f', 1);
}

QString OrientationText(const Plan &plan) {
    return plan.orientation == Orientation::Portrait ? QStringLiteral("纵向")
                                                     : QStringLiteral("横向");
}

// Paints one page in millimetres. Text is laid out in device units, where a
// font's point size means what it says.
class Page {
public:
    Page(QPainter &painter, QPagedPaintDevice &device)
        : p_(painter), kx_(device.logicalDpiX() / 25.4), ky_(device.logicalDpiY() / 25.4) {
        Millimetres();
    }

    QPainter &Painter() { return p_; }
    void Millimetres() { p_.setTransform(QTransform::fromScale(kx_, ky_)); }

    void Pen(const QColor &colour, double width, Qt::PenStyle style = Qt::SolidLine) {
        QPen pen(colour, width, style, Qt::RoundCap, Qt::RoundJoin);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
    }

    // The text in the rectangle; with elide, cut at its end to the
    // rectangle's width where it is wider.
    void Text(const QRectF &mm, int flags, const QString &text, double size,
              const QColor &colour = Ink, bool bold = false, bool elide = false) {
        p_.save();
        p_.resetTransform();
        QFont font;
        font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("AR PL UMing CN"),
                          QStringLiteral("AR PL SungtiL GB")});
        font.setPointSizeF(size * 72 / 25.4);
        font.setBold(bold);
        p_.setFont(font);
        p_.setPen(colour);
        const QRectF device(mm.left() * kx_, mm.top() * ky_, mm.width() * kx_, mm.height() * ky_);
        const QString shown =
            elide
                ? QFontMetricsF(font, p_.device()).elidedText(text, Qt::ElideRight, device.width())
                : text;
        p_.drawText(device, flags, shown);
        p_.restore();
    }

private:
    QPainter &p_;
    double kx_, ky_;
};

// The label at the band's left end, then the grid, page, name and paper: on
// one line across the band, or, beside the check bar, in two smaller lines
// in the width it leaves, each cut at its end where the width is too short.
void Header(Page &page, const Plan &plan, const QRectF &band, const QString &label, int number) {
    const QRectF h = band;
    constexpr double LabelWidth = 24;
    page.Text(QRectF(h.left(), h.top(), LabelWidth, h.height()), Qt::AlignLeft | Qt::AlignVCenter,
              label, 6, Ink, true);
    const QString grid = QStringLiteral("分块 %1 × %2").arg(plan.columns).arg(plan.rows);
    const QString pageText = QStringLiteral("第 %1 / %2 页").arg(number).arg(plan.pages);
    const QString paper = QStringLiteral("%1 %2").arg(plan.paperTitle, OrientationText(plan));
    const QRectF info(h.left() + LabelWidth, h.top(), h.width() - LabelWidth, h.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    if (band.width() >= plan.header.width()) {
        page.Text(info, flags,
                  QStringLiteral("%1    %2    %3    比例 1:1    %4")
                      .arg(grid, pageText, plan.options.name, paper),
                  3);
        return;
    }
    page.Text(QRectF(info.left(), h.top() + 1, info.width(), 3.8), flags,
              QStringLiteral("%1  %2").arg(grid, pageText), 2.6, Ink, false, true);
    page.Text(QRectF(info.left(), h.top() + 5.2, info.width(), 3.8), flags,
              QStringLiteral("%1  比例 1:1  %2").arg(plan.options.name, paper), 2.6, Ink, false,
              true);
}

// The 100 mm square the user measures to see the printer did not scale the
// page, and on inch paper a 3 in bar as well.
void CheckSquare(Page &page, const Plan &plan, const QRectF &square) {
    QPainter &p = page.Painter();
    page.Pen(CheckInk, CheckWidth);
    p.drawRect(square);
    const double x = square.left(), y = square.top();
    page.Text(QRectF(x + 4, y + 38, CheckSide - 8, 8), Qt::AlignCenter,
              QStringLiteral("检查：此方框应为 100 × 100 mm"), 3.6, CheckInk);
    page.Text(QRectF(x + 4, y + 47, CheckSide - 8, 6), Qt::AlignCenter,
              QStringLiteral("打印时选“实际大小”，勿选“适合页面”"), 2.6, CheckInk);
    if (!plan.options.paper.inches) return;
    const double inch = 25.4, left = x + (CheckSide - 3 * inch) / 2, bar = y + 80;
    page.Pen(CheckInk, CheckWidth);
    p.drawLine(QPointF(left, bar), QPointF(left + 3 * inch, bar));
    for (int half = 0; half <= 6; ++half) {
        const double tick = half % 2 == 0 ? 3 : 1.5;
        p.drawLine(QPointF(left + half * inch / 2, bar - tick),
                   QPointF(left + half * inch / 2, bar));
    }
    page.Text(QRectF(x + 4, bar - 11, CheckSide - 8, 6), Qt::AlignCenter,
              QStringLiteral("检查：此线段应为 3 in"), 3, CheckInk);
}

// On a tile with no empty place for the square: a line CheckSide long in the
// header band, ticked every 10 mm, with end ticks across it; on inch paper
// also half-inch ticks below it for 3 in. Its texts above the line.
void CheckBar(Page &page, const Plan &plan, const QRectF &bar) {
    QPainter &p = page.Painter();
    const double left = bar.left(), top = bar.top(), y = top + 6.2;
    const QRectF texts(left, top + 0.4, bar.width(), 3);
    page.Text(texts, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("检查：此线段应为 100 mm"),
              2.5, CheckInk);
    page.Text(texts, Qt::AlignRight | Qt::AlignVCenter,
              QStringLiteral("打印时选“实际大小”，勿选“适合页面”"), 2.2, CheckInk);
    page.Pen(CheckInk, CheckWidth);
    p.drawLine(QPointF(left, y), QPointF(left + CheckSide, y));
    for (int k = 0; k <= 10; ++k) {
        const bool end = k == 0 || k == 10;
        const double up = end ? 2.3 : k == 5 ? 1.8 : 1.2, x = left + CheckSide * k / 10;
        p.drawLine(QPointF(x, y - up), QPointF(x, end ? y + 2.5 : y));
    }
    if (!plan.options.paper.inches) return;
    const double inch = 25.4;
    for (int half = 1; half <= 6; ++half)
        p.drawLine(QPointF(left + half * inch / 2, y),
                   QPointF(left + half * inch / 2, y + (half % 2 == 0 ? 1.8 : 1)));
    page.Text(QRectF(left + 3 * inch + 1.5, y + 0.4, 12, 3), Qt::AlignLeft | Qt::AlignVCenter,
              QStringLiteral("3 in"), 2.2, CheckInk);
}

// The title block: what the drawing is and how it is printed.
void TitleBlock(Page &page, const Plan &plan) {
    QPainter &p = page.Painter();
    const QRectF b = plan.titleBlock;
    const int blank = int(plan.tiles.size()) - plan.PrintedTiles();
    const Box &e = plan.extents;
    const QString rows[][2] = {
        {QStringLiteral("图名"), plan.options.name},
        {QStringLiteral("日期"), plan.options.date.toString(Qt::ISODate)},
        {QStringLiteral("总尺寸"),
         QStringLiteral("%1 × %2 mm").arg(Mm(e.maxX - e.minX), Mm(e.maxY - e.minY))},
        {QStringLiteral("比例"), QStringLiteral("1:1")},
        {QStringLiteral("纸张"), QStringLiteral("%1 %2（%3 × %4 mm）")
                                     .arg(plan.paperTitle, OrientationText(plan),
                                          Mm(plan.page.width()), Mm(plan.page.height()))},
        {QStringLiteral("页数"), plan.overviewPage
                                     ? QStringLiteral("共 %1 页：总览 1 页，分块 %2 页")
                                           .arg(plan.pages)
                                           .arg(plan.PrintedTiles())
                                     : QStringLiteral("共 1 页")},
        {QStringLiteral("分块"), plan.overviewPage
                                     ? QStringLiteral("%1 列 × %2 行，重叠 %3 mm，空白 %4 块不打印")
                                           .arg(plan.columns)
                                           .arg(plan.rows)
                                           .arg(plan.options.overlap, 0, 'g', 6)
                                           .arg(blank)
                                     : QStringLiteral("不分块：全图在这一页上")},
    };
    const int count = int(std::size(rows));
    const double rowHeight = std::min(10.0, b.height() / count), labelWidth = 16;
    page.Pen(Ink, MarkWidth);
    p.drawRect(QRectF(b.left(), b.top(), b.width(), rowHeight * count));
    for (int i = 0; i < count; ++i) {
        const double y = b.top() + i * rowHeight;
        if (i > 0) p.drawLine(QPointF(b.left(), y), QPointF(b.right(), y));
        page.Text(QRectF(b.left() + 1.5, y, labelWidth - 2, rowHeight),
                  Qt::AlignLeft | Qt::AlignVCenter, rows[i][0], 2.8, Ink, true);
        page.Text(QRectF(b.left() + labelWidth, y, b.width() - labelWidth - 1, rowHeight),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, rows[i][1], 2.8);
    }
    page.Pen(Ink, MarkWidth);
    p.drawLine(QPointF(b.left() + labelWidth, b.top()),
               QPointF(b.left() + labelWidth, b.top() + rowHeight * count));
}

void TilePage(Page &page, const Plan &plan, const Tile &t, const Entities &entities) {
    QPainter &p = page.Painter();
    const QRectF c = plan.content;
    const double ov = plan.options.overlap;

    page.Pen(FrameInk, FrameWidth);
    p.drawRect(c);
    p.save();
    p.setClipRect(c);
    // Where each printed neighbour's paper ends: lay its edge on this line.
    page.Pen(FrameInk, FrameWidth, Qt::DashLine);
    if (t.printedBeside.left)
        p.drawLine(QPointF(c.left() + ov, c.top()), QPointF(c.left() + ov, c.bottom()));
    if (t.printedBeside.right)
        p.drawLine(QPointF(c.left() + plan.stepX, c.top()),
                   QPointF(c.left() + plan.stepX, c.bottom()));
    if (t.printedBeside.above)
        p.drawLine(QPointF(c.left(), c.top() + ov), QPointF(c.right(), c.top() + ov));
    if (t.printedBeside.below)
        p.drawLine(QPointF(c.left(), c.top() + plan.stepY),
                   QPointF(c.right(), c.top() + plan.stepY));

    page.Pen(MarkInk, MarkWidth);
    for (const std::size_t k : t.marks) {
        const Segment &m = plan.marks[k];
        p.drawLine(PagePoint(plan, t, m.x1, m.y1), PagePoint(plan, t, m.x2, m.y2));
    }

    // Every vertex as it is, one subpath per run: exact coordinates, nothing
    // left out inside the tile.
    QPainterPath path;
    for (const Run &run : t.runs) {
        const Polyline &line = *entities[run.entity];
        const auto at = [&](std::size_t k) {
            const QPointF v = VertexAt(line, k);
            return PagePoint(plan, t, v.x(), v.y());
        };
        path.moveTo(at(run.first));
        for (std::size_t i = run.first + 1; i <= run.last; ++i)
            path.lineTo(at(i));
    }
    page.Pen(Ink, OutlineWidth);
    p.drawPath(path);
    p.restore();

    if (!plan.overviewPage) TitleBlock(page, plan);
    Header(page, plan, t.headerText, t.label, t.page);
    if (t.check.isEmpty())
        CheckBar(page, plan, t.checkBar);
    else
        CheckSquare(page, plan, t.check);
}

void OverviewPage(Page &page, const Plan &plan, const Entities &entities) {
    QPainter &p = page.Painter();
    const QRectF o = plan.overview;
    const double s = plan.overviewScale;
    const Tile &first = plan.tiles.front();
    const double left = plan.overviewOrigin.x(), top = plan.overviewOrigin.y();
    const auto at = [&](double x, double y) {
        return QPointF(left + (x - first.area.minX) * s, top + (first.area.maxY - y) * s);
    };
    const auto rectOf = [&](const Box &b) {
        return QRectF(at(b.minX, b.maxY), at(b.maxX, b.minY));
    };

    page.Text(QRectF(o.left(), o.top(), o.width(), 8), Qt::AlignLeft | Qt::AlignVCenter,
              QStringLiteral("拼接总览：缩小约 1:%1，不可量取；打叉的分块是空白，不打印")
                  .arg(1 / s, 0, 'f', 1),
              2.8);

    p.setPen(Qt::NoPen);
    p.setBrush(BlankFill);
    for (const Tile &t : plan.tiles)
        if (t.Blank()) p.drawRect(rectOf(t.area));

    QPainterPath path;
    for (const Polyline *e : entities) {
        const std::vector<double> &v = e->coordinates;
        QPointF last = at(v[0], v[1]);
        path.moveTo(last);
        for (std::size_t i = 2; i + 1 < v.size(); i += 2) {
            const QPointF next = at(v[i], v[i + 1]);
            const bool end = i + 2 >= v.size();
            if (!end && std::abs(next.x() - last.x()) < OverviewDetail &&
                std::abs(next.y() - last.y()) < OverviewDetail)
                continue;
            path.lineTo(next);
            last = next;
        }
        if (e->closed && v.size() >= 4) path.lineTo(at(v[0], v[1]));
    }
    page.Pen(Ink, OverviewWidth);
    p.drawPath(path);

    for (const Tile &t : plan.tiles) {
        const QRectF r = rectOf(t.area);
        page.Pen(t.Blank() ? FrameInk : MarkInk, FrameWidth * 1.5);
        p.drawRect(r);
        if (t.Blank()) {
            page.Pen(FrameInk, FrameWidth);
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        }
    }
    // Labels over the lines, in each tile's part that no neighbour overlaps.
    const double size = std::min({5.0, plan.stepY * s * 0.3, plan.stepX * s * 0.22});
    for (const Tile &t : plan.tiles) {
        const QRectF r = rectOf(t.area);
        const QRectF core(r.left(), r.top(), plan.stepX * s, plan.stepY * s);
        const QString below =
            t.Blank() ? QStringLiteral("空白") : QStringLiteral("第 %1 页").arg(t.page);
        page.Text(core.adjusted(0, 0, 0, -size * 0.6), Qt::AlignCenter, t.label, size,
                  t.Blank() ? FrameInk : Ink, true);
        page.Text(QRectF(core.left(), core.center().y() + size * 0.3, core.width(), size),
                  Qt::AlignHCenter | Qt::AlignTop, below, size * 0.45, t.Blank() ? FrameInk : Ink);
    }

    TitleBlock(page, plan);
    Header(page, plan, plan.header, QStringLiteral("总览"), 1);
    CheckSquare(page, plan, plan.overviewCheck);
}

} // namespace

QPageLayout PageLayout(const Plan &plan) {
    const QSizeF page = plan.page;
    const bool landscape = page.width() > page.height();
    const QSizeF upright = landscape ? page.transposed() : page;
    QPageSize::PageSizeId id = SheetId(plan.options.paper.name);
    // A paper the printer offered that we have no name for keeps its own.
    if (id == QPageSize::Custom && !plan.options.paper.Roll())
        id = QPageSize::id(upright, QPageSize::Millimeter, QPageSize::ExactMatch);
    const QPageSize size =
        id != QPageSize::Custom
            ? QPageSize(id)
            : QPageSize(upright, QPageSize::Millimeter, plan.paperTitle, QPageSize::ExactMatch);
    QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // The painter's origin is the paper's corner on every device; the plan
    // keeps its own margins.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

QString PaintPlan(QPagedPaintDevice &device, const Plan &plan, const Entities &entities, int first,
                  int last) {
    if (last <= 0 || last > plan.pages) last = plan.pages;
    first = std::max(first, 1);
    if (first > last)
        return QStringLiteral("页码范围 %1–%2 中没有页（共 %3 页）")
            .arg(first)
            .arg(last)
            .arg(plan.pages);
    if (!device.setPageLayout(PageLayout(plan)))
        return QStringLiteral("设备不接受 %1 × %2 mm 的纸张")
            .arg(Mm(plan.page.width()), Mm(plan.page.height()));
    QPainter painter;
    if (!painter.begin(&device)) return QStringLiteral("无法开始绘制");
    Page page(painter, device);
    QString failure;
    bool started = false;
    const auto begin = [&](int number) {
        if (number < first || number > last || !failure.isEmpty()) return false;
        if (started && !device.newPage()) {
            failure = QStringLiteral("无法开始第 %1 页").arg(number);
            return false;
        }
        started = true;
        page.Millimetres();
        return true;
    };
    if (plan.overviewPage && begin(1)) OverviewPage(page, plan, entities);
    for (const Tile &t : plan.tiles)
        if (!t.Blank() && begin(t.page)) TilePage(page, plan, t, entities);
    const bool ended = painter.end();
    if (!failure.isEmpty()) return failure;
    if (!ended) return QStringLiteral("无法完成绘制");
    return {};
}

QString WritePdf(const Entities &entities, const PlotOptions &options, const QString &path) {
    if (const QString why = RefuseTarget(path); !why.isEmpty()) return why;
    QString why;
    const std::optional<Plan> plan = MakePlan(entities, options, why);
    if (!plan) return why;
    QSaveFile file(path);
    // Unbuffered, so a failing write is reported with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("cadhost"));
        writer.setTitle(options.name);
        if (const QString failed = PaintPlan(writer, *plan, entities); !failed.isEmpty()) {
            file.cancelWriting();
            return failed;
        }
    }
    // A write that failed on the way shows here; the target is then untouched.
    if (!file.commit()) return file.errorString();
    return {};
}

} // namespace cadhost
