// Full-size output, read back by tools we did not write: the check square or
// bar measured on each page as poppler rasterises it at 300 dpi, the texts as
// pdftotext reads them (and where), and the outline recovered from the PDF's
// vector paths by pdfminer and put back where each tile's offset says it came
// from, tile by tile and in every overlap. The page plan is checked as plain
// data against a dense sampling of the outline; the print path, ExportPdf over
// the bus and the menu entries write the same pages.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

#include "cad/dbus_automation.h"
#include "cad/outline.h"
#include "cadhost/plot/pages.h"
#include "cadhost/plot/plot.h"
#include "cadhost/window/mainwindow.h"
#include "cadhost/window/plotdialog.h"
#include "cadhost/window/printing.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "protocol/protocol.h"
#include "tests/support/host_client.h"
#include "tests/support/host_fixture.h"

namespace {

using cadhost::Box;
using cadhost::Entities;
using cadhost::Orientation;
using cadhost::Plan;
using cadhost::PlotOptions;
using cadhost::Polyline;
using cadhost::Tile;

constexpr double MmPerPt = 25.4 / 72;

// The worked example's outline, from the engine (600 × 400, D 300, H 500).
std::vector<double> WorkedOutline(std::int16_t m) {
    fault::Arm();
    return outline::OutlineVertices(unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, m), m);
}

PlotOptions Options(const QString &paper, Orientation orientation = Orientation::Auto) {
    PlotOptions o;
    o.paper = *cadhost::PaperByName(paper);
    o.orientation = orientation;
    o.name = QStringLiteral("Drawing1.dwg");
    o.date = QDate(2025, 3, 14);
    return o;
}

Plan MustPlan(const Entities &entities, const PlotOptions &options) {
    QString why;
    const std::optional<Plan> plan = cadhost::MakePlan(entities, options, why);
    EXPECT_TRUE(plan.has_value()) << why.toStdString();
    return plan.value_or(Plan{});
}

// --- Poppler ----------------------------------------------------------------

QByteArray Run(const QString &program, const QStringList &arguments) {
    QProcess p;
    // The readers' numbers in one form whatever the test's locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
        << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

double Number(std::string_view text) {
    double v = std::nan("");
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

struct PdfInfo {
    int pages = 0;
    std::vector<QSizeF> sizes; // mm, per page
};

PdfInfo Info(const QString &pdf) {
    PdfInfo info;
    const QByteArray all = Run(QStringLiteral("pdfinfo"), {pdf});
    for (const QByteArray &line : all.split('\n'))
        if (line.startsWith("Pages:")) info.pages = line.mid(6).trimmed().toInt();
    const QByteArray sizes =
        Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QString::number(info.pages), pdf});
    for (const QByteArray &line : sizes.split('\n')) {
        // "Page    3 size: 595 x 842 pts (A4)"
        const qsizetype at = line.indexOf("size:");
        if (!line.startsWith("Page ") || at < 0) continue;
        const QList<QByteArray> words = line.mid(at + 5).simplified().split(' ');
        info.sizes.push_back(QSizeF(Number(words.value(0).toStdString()) * MmPerPt,
                                    Number(words.value(2).toStdString()) * MmPerPt));
    }
    return info;
}

// The page's text as pdftotext reads it, one string per page.
QStringList PageTexts(const QString &pdf) {
    QStringList pages = QString::fromUtf8(Run(QStringLiteral("pdftotext"),
                                              {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                               QStringLiteral("-")}))
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

constexpr int Dpi = 300;

// The page at 300 dpi; a page larger than A3 only round the given area (mm),
// which keeps a roll's page from taking gigabytes.
QImage Raster(const QString &pdf, int page, const QString &dir, QRectF crop = {}) {
    const QString base = dir + QStringLiteral("/page");
    QStringList args = {QStringLiteral("-r"),         QString::number(Dpi), QStringLiteral("-f"),
                        QString::number(page),        QStringLiteral("-l"), QString::number(page),
                        QStringLiteral("-singlefile")};
    if (!crop.isNull()) {
        const auto px = [](double mm) { return QString::number(int(mm / 25.4 * Dpi)); };
        args << QStringLiteral("-x") << px(crop.left()) << QStringLiteral("-y") << px(crop.top())
             << QStringLiteral("-W") << px(crop.width()) << QStringLiteral("-H")
             << px(crop.height());
    }
    Run(QStringLiteral("pdftoppm"), args << pdf << base);
    QImage image(base + QStringLiteral(".ppm"));
    QFile::remove(base + QStringLiteral(".ppm"));
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_RGB32);
}

// How blue a pixel is: the check square's ink, which nothing else uses.
int Blueness(QRgb c) {
    return std::max(0, qBlue(c) - std::max(qRed(c), qGreen(c)));
}

// The centres of the lines that run at least `least` pixels across the image
// in one direction, from the blueness summed along each column (or row),
// weighted so that antialiased edges count for what they are.
std::vector<double> LineCentres(const std::vector<long> &sums, const std::vector<int> &counts,
                                int least) {
    std::vector<double> centres;
    for (std::size_t i = 0; i < counts.size();) {
        if (counts[i] < least) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < counts.size() && counts[end] >= least)
            ++end;
        const std::size_t from = i >= 3 ? i - 3 : 0, to = std::min(end + 3, counts.size());
        double weight = 0, moment = 0;
        for (std::size_t k = from; k < to; ++k) {
            weight += double(sums[k]);
            moment += double(sums[k]) * double(k);
        }
        centres.push_back(moment / weight);
        i = end;
    }
    return centres;
}

struct Measured {
    double width = 0, height = 0; // mm between the line centres; 0 if not two lines
    double bar = 0;               // mm, the inch bar's length less its round caps; 0 if none
};

// The check square on a rasterised page: two vertical and two horizontal
// blue lines at least 90 mm long.
Measured MeasureCheck(const QImage &image) {
    const int least = int(90 / 25.4 * Dpi);
    std::vector<long> colSums(image.width()), rowSums(image.height());
    std::vector<int> colCounts(image.width()), rowCounts(image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int b = Blueness(line[x]);
            if (b == 0) continue;
            colSums[x] += b;
            rowSums[y] += b;
            if (b > 100) {
                ++colCounts[x];
                ++rowCounts[y];
            }
        }
    }
    const std::vector<double> xs = LineCentres(colSums, colCounts, least);
    const std::vector<double> ys = LineCentres(rowSums, rowCounts, least);
    Measured m;
    if (xs.size() != 2 || ys.size() != 2) return m;
    const double px = 25.4 / Dpi;
    m.width = (xs[1] - xs[0]) * px;
    m.height = (ys[1] - ys[0]) * px;
    // Inside the square, the longest horizontal blue run is the inch bar.
    int longest = 0;
    for (int y = int(ys[0]) + 10; y < int(ys[1]) - 10; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int run = 0;
        for (int x = int(xs[0]) + 10; x < int(xs[1]) - 10; ++x) {
            run = Blueness(line[x]) > 100 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    if (longest > 60 / 25.4 * Dpi) m.bar = longest * px - 0.3;
    return m;
}

// The check bar on a rasterised part of a page round it: the longest
// horizontal blue run is its line; the ticks are found in a thin strip just
// above the line (every 10 mm) and just below it (its ends, and on inch
// paper every half inch from the left end).
struct MeasuredBar {
    double length = 0;                // mm, less the round caps; 0 if none
    std::vector<double> above, below; // tick centres, mm from the image's left edge
};

MeasuredBar MeasureBar(const QImage &image) {
    const double px = 25.4 / Dpi;
    int longest = 0, rows = 0;
    double rowSum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int rowLongest = 0;
        for (int x = 0, run = 0; x < image.width(); ++x) {
            run = Blueness(line[x]) > 100 ? run + 1 : 0;
            rowLongest = std::max(rowLongest, run);
        }
        longest = std::max(longest, rowLongest);
        if (rowLongest > 90 / px) {
            rowSum += y;
            ++rows;
        }
    }
    MeasuredBar m;
    if (rows == 0) return m;
    m.length = longest * px - 0.3;
    // The line's centre: the middle of the rows it fills.
    const int row = int(std::lround(rowSum / rows));
    const auto ticks = [&](double from, double to) {
        std::vector<long> sums(std::size_t(image.width()));
        std::vector<int> counts(std::size_t(image.width()));
        for (int y = row + int(from / px); y <= row + int(to / px); ++y) {
            if (y < 0 || y >= image.height()) continue;
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int b = Blueness(line[x]);
                sums[std::size_t(x)] += b;
                counts[std::size_t(x)] += b > 100;
            }
        }
        std::vector<double> out;
        for (const double c : LineCentres(sums, counts, 1))
            out.push_back(c * px);
        return out;
    };
    m.above = ticks(-0.9, -0.6);
    m.below = ticks(0.6, 0.9);
    return m;
}

// The words pdftotext finds on each page, with their boxes in page mm.
struct Word {
    QString text;
    QRectF box;
};

std::vector<std::vector<Word>> PageWords(const QString &pdf) {
    const QString html = QString::fromUtf8(
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([^\"]*)\" yMin=\"([^\"]*)\" xMax=\"([^\"]*)\" "
                       "yMax=\"([^\"]*)\">([^<]*)</word>"));
    std::vector<std::vector<Word>> pages;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        const auto mm = [&](int i) { return m.captured(i).toDouble() * MmPerPt; };
        pages.back().push_back(
            {m.captured(5), QRectF(QPointF(mm(1), mm(2)), QPointF(mm(3), mm(4)))});
    }
    return pages;
}

// --- The PDF's vector paths, read by pdfminer --------------------------------

struct Stroke {
    double width = 0;            // as the content stream sets it
    std::vector<double> colour;  // stroking colour components
    std::vector<QPointF> points; // page mm, y down
};

// Every stroked subpath of every page.
std::vector<std::vector<Stroke>> ReadStrokes(const QString &pdf) {
    const QByteArray report = Run(QStringLiteral(PYTHON), {QStringLiteral(READ_PDF_SCRIPT), pdf});
    std::vector<std::vector<Stroke>> pages;
    for (const QByteArray &line : report.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.front() == "page") pages.emplace_back();
        if (words.front() != "path" || words.size() < 3 || pages.empty()) continue;
        Stroke s;
        s.width = Number(words[1].toStdString());
        for (const QByteArray &c : words[2].split(','))
            s.colour.push_back(Number(c.toStdString()));
        for (qsizetype i = 3; i + 1 < words.size(); i += 2)
            s.points.emplace_back(Number(words[i].toStdString()),
                                  Number(words[i + 1].toStdString()));
        pages.back().push_back(std::move(s));
    }
    return pages;
}

bool Grey(const Stroke &s, double level) {
    return s.colour.size() == 3 && std::all_of(s.colour.begin(), s.colour.end(), [&](double c) {
               return std::abs(c - level) < 0.01;
           });
}

// The outline is black at 0.25 mm; the marks dark grey at 0.18 mm.
bool IsOutline(const Stroke &s) {
    return Grey(s, 0) && std::abs(s.width - 0.25) < 1e-9;
}

bool IsMark(const Stroke &s) {
    return Grey(s, 64 / 255.0) && std::abs(s.width - 0.18) < 1e-9;
}

QPointF ToDrawing(const Plan &plan, const Tile &t, QPointF page) {
    return {t.area.minX + (page.x() - plan.content.left()),
            t.area.maxY - (page.y() - plan.content.top())};
}

bool Inside(const Box &b, QPointF p, double shrink) {
    return p.x() >= b.minX + shrink && p.x() <= b.maxX - shrink && p.y() >= b.minY + shrink &&
           p.y() <= b.maxY - shrink;
}

double Distance(QPointF a, double x, double y) {
    return std::hypot(a.x() - x, a.y() - y);
}

// The outline read back from the PDF: for each printed tile, the original
// vertex indices its paths reproduce, with the worst error.
struct Readback {
    std::map<int, std::set<std::size_t>> vertices;          // by page
    std::map<int, std::vector<std::vector<QPointF>>> lines; // by page, drawing mm
    std::map<int, std::vector<QPointF>> marks;              // by page: mark midpoints, drawing mm
    double worst = 0;                                       // mm
};

constexpr double Tolerance = 0.05; // mm

Readback ReadBack(const std::vector<std::vector<Stroke>> &pages, const Plan &plan,
                  const std::vector<double> &v) {
    Readback r;
    const std::size_t n = v.size() / 2;
    for (const Tile &t : plan.tiles) {
        if (t.Blank()) continue;
        SCOPED_TRACE(t.label.toStdString());
        EXPECT_LE(std::size_t(t.page), pages.size());
        if (std::size_t(t.page) > pages.size()) continue;
        std::set<std::size_t> &seen = r.vertices[t.page];
        for (const Stroke &s : pages[std::size_t(t.page) - 1]) {
            if (IsMark(s) && s.points.size() == 2)
                r.marks[t.page].push_back(
                    ToDrawing(plan, t, (s.points.front() + s.points.back()) / 2));
            if (!IsOutline(s)) continue;
            {
                std::vector<QPointF> run = s.points;
                // A subpath that ends where it began is closed in the PDF,
                // and pdfminer gives the closing operator its own point.
                if (run.size() >= 3 && run.back() == run.front() &&
                    run[run.size() - 2] == run.back())
                    run.pop_back();
                std::vector<QPointF> d;
                for (const QPointF &p : run)
                    d.push_back(ToDrawing(plan, t, p));
                // The run is a stretch of consecutive vertices: find where it
                // starts, then every following point must be the next vertex.
                std::optional<std::size_t> start;
                double worst = 0;
                for (std::size_t j = 0; j < n && !start; ++j) {
                    if (Distance(d[0], v[2 * j], v[2 * j + 1]) > Tolerance || j + d.size() > n)
                        continue;
                    double w = 0;
                    for (std::size_t k = 0; k < d.size(); ++k)
                        w = std::max(w, Distance(d[k], v[2 * (j + k)], v[2 * (j + k) + 1]));
                    if (w <= Tolerance) {
                        start = j;
                        worst = w;
                    }
                }
                EXPECT_TRUE(start.has_value())
                    << "a path of " << d.size() << " points at " << d[0].x() << ", " << d[0].y()
                    << " is no stretch of the outline";
                if (!start) continue;
                r.worst = std::max(r.worst, worst);
                for (std::size_t k = 0; k < d.size(); ++k)
                    seen.insert(*start + k);
                r.lines[t.page].push_back(std::move(d));
            }
        }
    }
    return r;
}

// Everything the full-size output promises, checked on one PDF.
struct Checked {
    double smallest = 1e9, largest = 0; // check square sides and bars seen, mm
    double worst = 0;                   // outline error, mm
    int pairs = 0;                      // overlaps the outline crosses, compared
};

// The days a title block written between two readings of the clock may
// show: the first reading's, or the second's when midnight passed between.
struct Days {
    QDate first, last;
    static Days Around(const QDate &first) { return {first, QDate::currentDate()}; }
};

// The plan's date is the one the title block shows, unless days say which
// it may be (a PDF the host dated itself).
Checked CheckPdf(const QString &pdf, const Plan &plan, const std::vector<double> &v,
                 std::optional<Days> days = std::nullopt) {
    Checked c;
    QTemporaryDir dir;
    const PdfInfo info = Info(pdf);
    EXPECT_EQ(info.pages, plan.pages);
    for (const QSizeF &size : info.sizes) {
        // A standard sheet's PDF size is given in whole points.
        EXPECT_NEAR(size.width(), plan.page.width(), 0.5);
        EXPECT_NEAR(size.height(), plan.page.height(), 0.5);
    }

    const bool large = plan.page.width() * plan.page.height() > 297.0 * 420.0 + 1;
    std::map<int, QRectF> squares{{1, plan.overviewCheck}}, bars;
    for (const Tile &t : plan.tiles) {
        if (t.Blank()) continue;
        if (t.check.isEmpty())
            bars[t.page] = t.checkBar;
        else
            squares[t.page] = t.check;
    }
    const auto pixels = [](const QRectF &mm) {
        const auto px = [](double v) { return int(std::lround(v / 25.4 * Dpi)); };
        return QRect(QPoint(px(mm.left()), px(mm.top())), QPoint(px(mm.right()), px(mm.bottom())));
    };
    for (int page = 1; page <= info.pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        if (bars.count(page)) {
            // The bar measured on the part of the page round it; nothing else
            // on the page is blue but what is in the header band.
            const QRectF around = bars[page].adjusted(-2, -2, 2, 2);
            const QImage image = Raster(pdf, page, dir.path(), large ? around : QRectF());
            const MeasuredBar m = MeasureBar(large ? image : image.copy(pixels(around)));
            EXPECT_NEAR(m.length, 100.0, 0.2);
            c.smallest = std::min(c.smallest, m.length);
            c.largest = std::max(c.largest, m.length);
            EXPECT_EQ(m.above.size(), 11u);
            for (std::size_t k = 1; k < m.above.size(); ++k)
                EXPECT_NEAR(m.above[k] - m.above[0], 10.0 * double(k), 0.2) << k;
            // Below the line its ends and, on inch paper, the half inches
            // from the left end, the 3 in bar, then its label.
            if (plan.options.paper.inches) {
                EXPECT_GE(m.below.size(), 7u);
                for (std::size_t k = 1; k < std::min<std::size_t>(m.below.size(), 7); ++k)
                    EXPECT_NEAR(m.below[k] - m.below[0], 12.7 * double(k), 0.2) << k;
            } else {
                EXPECT_EQ(m.below.size(), 2u);
                if (m.below.size() == 2) {
                    EXPECT_NEAR(m.below[1] - m.below[0], 100.0, 0.2);
                }
            }
            if (large) continue;
            const QRect band = pixels(plan.header.adjusted(-0.5, -0.5, 0.5, 0.5));
            long outside = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    outside += Blueness(line[x]) > 60 && !band.contains(x, y);
            }
            EXPECT_EQ(outside, 0);
            continue;
        }
        const QRectF crop = large ? squares[page].adjusted(-20, -20, 20, 20) : QRectF();
        const Measured m = MeasureCheck(Raster(pdf, page, dir.path(), crop));
        EXPECT_NEAR(m.width, 100.0, 0.2);
        EXPECT_NEAR(m.height, 100.0, 0.2);
        c.smallest = std::min({c.smallest, m.width, m.height});
        c.largest = std::max({c.largest, m.width, m.height});
        if (plan.options.paper.inches)
            EXPECT_NEAR(m.bar, 3 * 25.4, 0.2);
        else
            EXPECT_EQ(m.bar, 0);
    }

    // pdftotext drops the spaces round CJK text, so texts compare without any.
    const auto bare = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QStringList texts = PageTexts(pdf);
    for (QString &t : texts)
        t = bare(t);
    EXPECT_EQ(texts.size(), plan.pages);
    const QString grid = QStringLiteral("%1 × %2").arg(plan.columns).arg(plan.rows);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const QString &t = texts[i];
        const QString check = bars.count(int(i) + 1)
                                  ? QStringLiteral("检查：此线段应为 100 mm")
                                  : QStringLiteral("检查：此方框应为 100 × 100 mm");
        EXPECT_TRUE(t.contains(bare(check))) << t.toStdString();
        EXPECT_TRUE(t.contains(bare(QStringLiteral("打印时选“实际大小”，勿选“适合页面”"))));
        EXPECT_TRUE(t.contains(bare(QStringLiteral("第 %1 / %2 页").arg(i + 1).arg(plan.pages))));
        EXPECT_TRUE(t.contains(bare(grid)));
        EXPECT_TRUE(t.contains(plan.options.name));
    }
    for (const Tile &t : plan.tiles) {
        if (t.Blank() || t.page > texts.size()) continue;
        EXPECT_TRUE(texts[t.page - 1].contains(t.label)) << t.label.toStdString();
    }
    if (!texts.isEmpty()) {
        const Box &e = plan.extents;
        for (const QString &expected :
             {QStringLiteral("比例"), QStringLiteral("1:1"),
              QStringLiteral("%1 × %2 mm")
                  .arg(e.maxX - e.minX, 0, 'f', 1)
                  .arg(e.maxY - e.minY, 0, 'f', 1),
              QStringLiteral("共 %1 页").arg(plan.pages), cadhost::PaperTitle(plan.options.paper)})
            EXPECT_TRUE(texts[0].contains(bare(expected))) << expected.toStdString();
        const Days shown = days.value_or(Days{plan.options.date, plan.options.date});
        EXPECT_TRUE(texts[0].contains(shown.first.toString(Qt::ISODate)) ||
                    texts[0].contains(shown.last.toString(Qt::ISODate)))
            << shown.first.toString(Qt::ISODate).toStdString();
    }

    // Beside the bar the header's words keep to the band's left part, clear
    // of the bar, whose words are its own.
    const std::vector<std::vector<Word>> words = PageWords(pdf);
    EXPECT_EQ(words.size(), std::size_t(plan.pages));
    for (const auto &[page, bar] : bars) {
        SCOPED_TRACE("page " + std::to_string(page));
        if (std::size_t(page) > words.size()) continue;
        QString own;
        for (const Word &w : words[std::size_t(page) - 1]) {
            if (!plan.header.contains(w.box.center())) continue;
            if (w.box.left() >= bar.left() - 0.3) {
                EXPECT_LE(w.box.right(), bar.right() + 0.3) << w.text.toStdString();
                own += w.text;
            } else {
                EXPECT_LE(w.box.right(), bar.left() - 1) << w.text.toStdString();
            }
        }
        const QString barTexts = QStringLiteral("检查：此线段应为 100 mm"
                                                "打印时选“实际大小”，勿选“适合页面”") +
                                 (plan.options.paper.inches ? QStringLiteral("3 in") : QString());
        EXPECT_EQ(own.toStdString(), bare(barTexts).toStdString());
    }

    const Readback r = ReadBack(ReadStrokes(pdf), plan, v);
    c.worst = r.worst;
    EXPECT_LE(r.worst, Tolerance);
    // Every vertex is on some page.
    std::set<std::size_t> all;
    for (const auto &[page, seen] : r.vertices)
        all.insert(seen.begin(), seen.end());
    EXPECT_EQ(all.size(), v.size() / 2);

    // Neighbours show the same vertices and marks where they overlap.
    for (const Tile &a : plan.tiles)
        for (const Tile &b : plan.tiles) {
            const bool right = b.row == a.row && b.column == a.column + 1;
            const bool below = b.column == a.column && b.row == a.row + 1;
            if (a.Blank() || b.Blank() || (!right && !below)) continue;
            SCOPED_TRACE(a.label.toStdString() + " and " + b.label.toStdString());
            // Where the outline crosses the middle of the overlap, as each
            // of the two tiles shows it.
            const double middle =
                right ? (b.area.minX + a.area.maxX) / 2 : (a.area.minY + b.area.maxY) / 2;
            const auto crossings = [&](const Tile &t) {
                std::vector<double> out;
                for (const auto &line :
                     r.lines.count(t.page) ? r.lines.at(t.page) : decltype(r.lines)::mapped_type{})
                    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
                        const double p = right ? line[k].x() : line[k].y();
                        const double q = right ? line[k + 1].x() : line[k + 1].y();
                        if ((p < middle) == (q < middle)) continue;
                        const QPointF at =
                            line[k] + (line[k + 1] - line[k]) * ((middle - p) / (q - p));
                        const double along = right ? at.y() : at.x();
                        const double low = right ? a.area.minY : a.area.minX;
                        const double high = right ? a.area.maxY : a.area.maxX;
                        if (along > low + Tolerance && along < high - Tolerance)
                            out.push_back(along);
                    }
                std::sort(out.begin(), out.end());
                return out;
            };
            const std::vector<double> ca = crossings(a), cb = crossings(b);
            EXPECT_EQ(ca.size(), cb.size());
            for (std::size_t k = 0; k < std::min(ca.size(), cb.size()); ++k)
                EXPECT_NEAR(ca[k], cb[k], Tolerance);
            if (!ca.empty()) ++c.pairs;
            const auto marksIn = [&](const Tile &from, const Tile &other) {
                std::vector<QPointF> out;
                for (const QPointF &m :
                     r.marks.count(from.page) ? r.marks.at(from.page) : std::vector<QPointF>{})
                    if (Inside(other.area, m, 0) && Inside(from.area, m, 0)) out.push_back(m);
                return out;
            };
            const std::vector<QPointF> ma = marksIn(a, b), mb = marksIn(b, a);
            EXPECT_FALSE(ma.empty());
            EXPECT_EQ(ma.size(), mb.size());
            for (const QPointF &p : ma) {
                const bool found = std::any_of(mb.begin(), mb.end(), [&](const QPointF &q) {
                    return Distance(p, q.x(), q.y()) <= Tolerance;
                });
                EXPECT_TRUE(found) << "mark at " << p.x() << ", " << p.y();
            }
        }
    return c;
}

// --- The plan as data ---------------------------------------------------------

TEST(PaperByName, KnowsTheSheetsAndRollWidthsAndNothingElse) {
    const struct {
        const char *name;
        double width, height;
        bool inches;
        const char *canonical;
    } good[] = {
        {"A4", 210, 297, false, "A4"},
        {"a3", 297, 420, false, "A3"},
        {"A2", 420, 594, false, "A2"},
        {"A1", 594, 841, false, "A1"},
        {"A0", 841, 1189, false, "A0"},
        {"Letter", 215.9, 279.4, true, "Letter"},
        {"TABLOID", 279.4, 431.8, true, "Tabloid"},
        {"roll:914", 914, 0, false, "roll:914"},
        {"Roll:610.5", 610.5, 0, false, "roll:610.5"},
        {"roll:200", 200, 0, false, "roll:200"},
        {"roll:2500", 2500, 0, false, "roll:2500"},
    };
    for (const auto &g : good) {
        SCOPED_TRACE(g.name);
        const std::optional<cadhost::Paper> p = cadhost::PaperByName(QLatin1String(g.name));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->width, g.width);
        EXPECT_EQ(p->height, g.height);
        EXPECT_EQ(p->inches, g.inches);
        EXPECT_EQ(p->name, QLatin1String(g.canonical));
    }
    for (const char *bad : {"",          "A5",       "A4 ",        "B4",        "roll",
                            "roll:",     "roll:abc", "roll:199.9", "roll:2501", "roll:-914",
                            "roll:+914", "roll:9e2", "roll:914mm", "roll: 914", "roll:914,5",
                            "roll:914.", "roll:.5",  "roll:nan",   "roll:inf",  "roll:1e308"})
        EXPECT_FALSE(cadhost::PaperByName(QLatin1String(bad)).has_value()) << bad;
}

TEST(ColumnLetters, CountLikeASpreadsheet) {
    EXPECT_EQ(cadhost::ColumnLetters(0), QStringLiteral("A"));
    EXPECT_EQ(cadhost::ColumnLetters(25), QStringLiteral("Z"));
    EXPECT_EQ(cadhost::ColumnLetters(26), QStringLiteral("AA"));
    EXPECT_EQ(cadhost::ColumnLetters(27), QStringLiteral("AB"));
    EXPECT_EQ(cadhost::ColumnLetters(701), QStringLiteral("ZZ"));
    EXPECT_EQ(cadhost::ColumnLetters(702), QStringLiteral("AAA"));
}

// Points every 0.2 mm along the outline: a tile shows a line exactly when one
// of these falls in its area (to within the spacing).
std::vector<QPointF> Sampled(const std::vector<double> &v) {
    std::vector<QPointF> out;
    for (std::size_t i = 0; i + 3 < v.size(); i += 2) {
        const double dx = v[i + 2] - v[i], dy = v[i + 3] - v[i + 1];
        const int steps = std::max(1, int(std::hypot(dx, dy) / 0.2));
        for (int k = 0; k <= steps; ++k)
            out.emplace_back(v[i] + dx * k / steps, v[i + 1] + dy * k / steps);
    }
    return out;
}

// A tile with the check square has the whole header band for its texts.
void ExpectNoBar(const Plan &plan, const Tile &t) {
    EXPECT_TRUE(t.checkBar.isEmpty());
    EXPECT_EQ(t.headerText, plan.header);
}

// The bar lies in the header band, at its right end, 100 mm long; the
// header's texts keep to the band's part left of it.
void ExpectBarInHeader(const Plan &plan, const Tile &t) {
    EXPECT_TRUE(t.check.isEmpty());
    EXPECT_TRUE(plan.header.contains(t.checkBar));
    EXPECT_EQ(t.checkBar.width(), 100);
    EXPECT_NEAR(plan.header.right() - t.checkBar.right(), cadhost::CheckBarEnd, 1e-9);
    EXPECT_TRUE(plan.header.contains(t.headerText));
    EXPECT_EQ(t.headerText.left(), plan.header.left());
    EXPECT_LE(t.headerText.right(), t.checkBar.left() - cadhost::CheckBarGap + 1e-9);
    EXPECT_FALSE(t.headerText.intersects(t.checkBar));
}

struct PlanCase {
    const char *name;
    std::int16_t m;
    const char *paper;
    Orientation orientation;
    // Predicted from the content rectangle (paper less 10 mm margins and the
    // 10 mm header band) and the 10 mm overlap: ceil((size - 10) / (content - 10)).
    int columns, rows;
    QSizeF page;
    const char *bars; // the tiles with no empty place for the check square
};

void PrintTo(const PlanCase &c, std::ostream *os) {
    *os << c.name;
}

// clang-format off
const PlanCase PlanCases[] = {
    // 1178.55 × 1253.10 mm on A4 portrait, content 190 × 267: 7 × 5 = 35
    // tiles, against 5 × 8 = 40 landscape (content 277 × 180).
    {"WorkedExampleA4",      12,    "A4", Orientation::Auto,      7, 5, {210, 297}, "B4"},
    {"WorkedExampleA4Turned", 12,   "A4", Orientation::Landscape, 5, 8, {297, 210}, "A1 E5 D8 E8"},
    // A3 landscape, content 400 × 267: 3 × 5 = 15, against 5 × 4 = 20 portrait.
    {"WorkedExampleA3",      12,    "A3", Orientation::Auto,      3, 5, {420, 297}, ""},
    // m = 10000: 1177.39 × 1254.14 mm, the same grid as m = 12 on A4.
    {"Divisions10000A4",     10000, "A4", Orientation::Auto,      7, 5, {210, 297}, "B4"},
    // A 914 mm roll: across it 884 mm of content after the header, so two rows
    // on a page as long as the drawing is wide (1178.55 + 20), which uses less
    // paper than two columns on pages 1283.10 mm long.
    {"WorkedExampleRoll914", 12,    "roll:914", Orientation::Auto, 1, 2, {1198.551344, 914}, ""},
};
// clang-format on

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, GridPagesAndMarksAreThePredictedOnes) {
    const PlanCase &c = GetParam();
    const std::vector<double> v = WorkedOutline(c.m);
    const Polyline line{1, v};
    const Plan plan = MustPlan({&line}, Options(QLatin1String(c.paper), c.orientation));
    EXPECT_EQ(plan.columns, c.columns);
    EXPECT_EQ(plan.rows, c.rows);
    EXPECT_NEAR(plan.page.width(), c.page.width(), 1e-6);
    EXPECT_NEAR(plan.page.height(), c.page.height(), 1e-6);
    ASSERT_EQ(plan.tiles.size(), std::size_t(c.columns * c.rows));

    // The tiles cover the drawing, step by their size less the overlap, and
    // the grid is centred on it.
    const Tile &first = plan.tiles.front(), &last = plan.tiles.back();
    EXPECT_NEAR(first.area.minX - plan.extents.minX, plan.extents.maxX - last.area.maxX, 1e-6);
    EXPECT_NEAR(plan.extents.minY - last.area.minY, first.area.maxY - plan.extents.maxY, 1e-6);
    for (const Tile &t : plan.tiles) {
        EXPECT_NEAR(t.area.maxX - t.area.minX, plan.content.width(), 1e-6);
        EXPECT_NEAR(t.area.maxY - t.area.minY, plan.content.height(), 1e-6);
        if (t.column > 0) {
            const Tile &left = plan.tiles[std::size_t(t.row * plan.columns + t.column - 1)];
            EXPECT_NEAR(left.area.maxX - t.area.minX, 10, 1e-6);
        }
    }

    // A tile is printed exactly when the outline passes through it; the
    // pages follow row by row, the overview first.
    const std::vector<QPointF> samples = Sampled(v);
    int page = 1;
    QStringList bars;
    for (const Tile &t : plan.tiles) {
        SCOPED_TRACE(t.label.toStdString());
        const bool crossed = std::any_of(samples.begin(), samples.end(),
                                         [&](QPointF p) { return Inside(t.area, p, 0); });
        const bool clearly = std::any_of(samples.begin(), samples.end(),
                                         [&](QPointF p) { return Inside(t.area, p, 0.2); });
        EXPECT_TRUE(!clearly || !t.Blank());
        EXPECT_TRUE(crossed || t.Blank());
        EXPECT_EQ(t.page, t.Blank() ? 0 : ++page);
        EXPECT_EQ(t.label, cadhost::ColumnLetters(t.column) + QString::number(t.row + 1));
        if (t.Blank()) continue;
        // The check square sits on the content, clear of the overlaps and
        // off the outline; a tile whose corners are all crossed (and no
        // place on it empty) carries the bar in its header band instead.
        const auto onOutline = [&](const QRectF &square, double within) {
            const QPointF a = ToDrawing(plan, t, square.bottomLeft());
            const QPointF b = ToDrawing(plan, t, square.topRight());
            return std::any_of(samples.begin(), samples.end(), [&](QPointF p) {
                return p.x() >= a.x() - within && p.x() <= b.x() + within &&
                       p.y() >= a.y() - within && p.y() <= b.y() + within;
            });
        };
        if (!t.check.isEmpty()) {
            EXPECT_TRUE(plan.content.adjusted(10, 10, -10, -10).contains(t.check));
            EXPECT_EQ(t.check.size(), QSizeF(100, 100));
            EXPECT_FALSE(onOutline(t.check, 0));
            ExpectNoBar(plan, t);
            continue;
        }
        bars << t.label;
        const QRectF c = plan.content.adjusted(12, 12, -12, -12);
        for (const QPointF &corner :
             {c.topLeft(), c.topRight() - QPointF(100, 0), c.bottomLeft() - QPointF(0, 100),
              c.bottomRight() - QPointF(100, 100)})
            EXPECT_TRUE(onOutline(QRectF(corner, QSizeF(100, 100)), 1));
        ExpectBarInHeader(plan, t);
    }
    EXPECT_EQ(bars.join(QLatin1Char(' ')).toStdString(), c.bars);
    EXPECT_EQ(plan.pages, page);

    // A cross at every inner corner: in the middle of the overlap all four
    // tiles share.
    int crosses = 0;
    for (int r = 0; r + 1 < plan.rows; ++r)
        for (int col = 0; col + 1 < plan.columns; ++col) {
            const Tile &a = plan.tiles[std::size_t(r * plan.columns + col)];
            const Tile &d = plan.tiles[std::size_t((r + 1) * plan.columns + col + 1)];
            const QPointF corner((d.area.minX + a.area.maxX) / 2, (a.area.minY + d.area.maxY) / 2);
            const bool found =
                std::count_if(plan.marks.begin(), plan.marks.end(), [&](const auto &m) {
                    return std::abs((m.x1 + m.x2) / 2 - corner.x()) < 1e-6 &&
                           std::abs((m.y1 + m.y2) / 2 - corner.y()) < 1e-6;
                }) == 2;
            crosses += found;
        }
    EXPECT_EQ(crosses, (plan.rows - 1) * (plan.columns - 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, Plans, ::testing::ValuesIn(PlanCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Plan, AutoTakesTheOrientationWithFewerPages) {
    const std::vector<double> v = WorkedOutline(12);
    const Polyline line{1, v};
    for (const char *paper : {"A4", "A3", "A2", "Letter", "Tabloid", "roll:610"}) {
        SCOPED_TRACE(paper);
        const int automatic = MustPlan({&line}, Options(QLatin1String(paper))).pages;
        const int portrait =
            MustPlan({&line}, Options(QLatin1String(paper), Orientation::Portrait)).pages;
        const int landscape =
            MustPlan({&line}, Options(QLatin1String(paper), Orientation::Landscape)).pages;
        EXPECT_EQ(automatic, std::min(portrait, landscape));
    }
}

// The pages only read the plan: each printed tile holds the marks that fall
// on it and which of its neighbours are printed, as a walk over every mark
// and every tile finds them.
TEST(Plan, EachTileHoldsTheMarksAndNeighboursItsPageShows) {
    // An L: the grid's top right tiles are blank.
    const Polyline line{1, {0, 0, 1500, 0, 1500, 300, 300, 300, 300, 1200, 0, 1200}, true};
    for (const char *paper : {"A4", "A3"}) {
        SCOPED_TRACE(paper);
        const Plan plan = MustPlan({&line}, Options(QLatin1String(paper)));
        ASSERT_GT(plan.columns, 1);
        ASSERT_GT(plan.rows, 1);
        ASSERT_LT(plan.PrintedTiles(), int(plan.tiles.size()));
        ASSERT_FALSE(plan.marks.empty());
        EXPECT_EQ(plan.paperTitle, cadhost::PaperTitle(plan.options.paper));
        const auto printed = [&](int c, int r) {
            return c >= 0 && r >= 0 && c < plan.columns && r < plan.rows &&
                   !plan.tiles[std::size_t(r) * plan.columns + c].Blank();
        };
        for (const Tile &t : plan.tiles) {
            SCOPED_TRACE(t.label.toStdString());
            if (t.Blank()) {
                EXPECT_TRUE(t.marks.empty());
                continue;
            }
            std::vector<std::size_t> marks;
            for (std::size_t k = 0; k < plan.marks.size(); ++k) {
                const cadhost::Segment &m = plan.marks[k];
                if (cadhost::SegmentMeetsBox(m.x1, m.y1, m.x2, m.y2, t.area)) marks.push_back(k);
            }
            EXPECT_EQ(t.marks, marks);
            EXPECT_EQ(t.printedBeside.left, printed(t.column - 1, t.row));
            EXPECT_EQ(t.printedBeside.right, printed(t.column + 1, t.row));
            EXPECT_EQ(t.printedBeside.above, printed(t.column, t.row - 1));
            EXPECT_EQ(t.printedBeside.below, printed(t.column, t.row + 1));
        }
    }
}

TEST(Plan, ADrawingThatFitsTheSheetTurnedNeedsOneTile) {
    // 300 mm is wider than A3 portrait's 277 mm of content, not landscape's 400.
    const Polyline line{1, {0, 0, 300, 0, 300, 200, 0, 0}};
    const Plan plan = MustPlan({&line}, Options(QStringLiteral("A3")));
    EXPECT_EQ(plan.tiles.size(), 1u);
    EXPECT_EQ(plan.pages, 1);
    EXPECT_FALSE(plan.overviewPage);
    EXPECT_EQ(plan.PrintedTiles(), 1);
    EXPECT_EQ(plan.orientation, Orientation::Landscape);
}

// The check square, and on a single sheet the title block beside it, go where
// the page is empty: no point of the outline, sampled every 0.2 mm, comes
// within 0.5 mm of them. A tile with no empty place for the square carries
// the check bar in its header band instead. A drawing that fits one sheet is
// that one page; one that leaves no room on it for both keeps the overview,
// whose picture is beside them.
TEST(Plan, TheCheckSquareAndTitleBlockStayOffTheDrawing) {
    // Lines 20 mm apart over a width × height area.
    const auto serpentine = [](double width, double height) {
        std::vector<double> v;
        for (int row = 0; row * 20 <= height; ++row) {
            const double y = row * 20, from = row % 2 ? width : 0, to = row % 2 ? 0 : width;
            v.insert(v.end(), {from, y, to, y});
        }
        return v;
    };
    const struct {
        const char *what;
        std::vector<double> v;
        bool closed;
        int pages;        // 1: the sheet alone
        const char *bars; // the tiles with the bar instead of the square
        const char *paper = "A4";
        double margin = 10;
    } cases[] = {
        // Its sides run through every corner of A4's content.
        {"corner-filling", {2, 2, 188, 2, 188, 265, 2, 265}, true, 1, ""},
        {"centred", {0, 0, 60, 0, 60, 60, 0, 60}, true, 1, ""},
        {"tiny", {0, 0, 1, 0, 0, 1}, true, 1, ""},
        // Tiled on A4: a frame round 1.5 × 1 m with a diagonal across it.
        {"huge", {0, 0, 1500, 0, 1500, 1000, 0, 1000, 0, 0, 1500, 1000}, false, 0, ""},
        // Lines over the whole sheet: no room anywhere.
        {"no room", serpentine(186, 260), false, 2, "A1"},
        // The same on the narrowest content a page has, 160 mm, on a roll:
        // the header's texts in what the label and the bar leave.
        {"no room, narrowest", serpentine(156, 260), false, 2, "A1", "roll:200", 20},
        // On inch paper the bar also measures 3 in.
        {"no room, Letter", serpentine(186, 240), false, 2, "A1", "Letter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Polyline line{1, c.v, c.closed};
        std::vector<double> drawn = c.v;
        if (c.closed) drawn.insert(drawn.end(), {c.v[0], c.v[1]});
        const std::vector<QPointF> samples = Sampled(drawn);
        PlotOptions options = Options(QLatin1String(c.paper));
        options.margin = c.margin;
        const Plan plan = MustPlan({&line}, options);
        if (c.pages) {
            EXPECT_EQ(plan.pages, c.pages);
        }
        EXPECT_EQ(plan.overviewPage, plan.pages > 1);
        const auto clear = [&](const Tile &t, const QRectF &r) {
            const QPointF a = ToDrawing(plan, t, r.bottomLeft()),
                          b = ToDrawing(plan, t, r.topRight());
            return std::none_of(samples.begin(), samples.end(), [&](QPointF p) {
                return p.x() >= a.x() - 0.5 && p.x() <= b.x() + 0.5 && p.y() >= a.y() - 0.5 &&
                       p.y() <= b.y() + 0.5;
            });
        };
        QStringList bars;
        for (const Tile &t : plan.tiles) {
            if (t.Blank()) continue;
            SCOPED_TRACE(t.label.toStdString());
            if (!t.check.isEmpty()) {
                EXPECT_EQ(t.check.size(), QSizeF(100, 100));
                EXPECT_TRUE(plan.content.contains(t.check));
                EXPECT_TRUE(clear(t, t.check));
                ExpectNoBar(plan, t);
                continue;
            }
            // Only where each of the four corners is crossed.
            bars << t.label;
            const double inset = options.overlap + 2;
            const QRectF in = plan.content.adjusted(inset, inset, -inset - 100, -inset - 100);
            for (const QPointF &corner :
                 {in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()})
                EXPECT_FALSE(clear(t, QRectF(corner, QSizeF(100, 100))));
            ExpectBarInHeader(plan, t);
        }
        EXPECT_EQ(bars.join(QLatin1Char(' ')).toStdString(), c.bars);
        if (!plan.overviewPage) {
            const Tile &t = plan.tiles.front();
            EXPECT_EQ(t.page, 1);
            EXPECT_TRUE(plan.content.contains(plan.titleBlock));
            EXPECT_GE(plan.titleBlock.height(), 7 * 7.0);
            EXPECT_FALSE(plan.titleBlock.intersects(t.check));
            EXPECT_TRUE(clear(t, plan.titleBlock));
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        ASSERT_EQ(cadhost::WritePdf({&line}, options, pdf), QString());
        CheckPdf(pdf, plan, drawn);
    }
}

TEST(Plan, ALongDrawingOnARollIsCutIntoPagesAReaderCanOpen) {
    const Polyline line{1, {0, 0, 12000, 0, 12000, 300, 0, 0}};
    const Plan plan = MustPlan({&line}, Options(QStringLiteral("roll:610")));
    EXPECT_LE(std::max(plan.page.width(), plan.page.height()), cadhost::MaxRollLength);
    EXPECT_EQ(std::min(plan.page.width(), plan.page.height()), 610);
    EXPECT_EQ(plan.columns * plan.rows, 3);
}

TEST(Plan, RefusesWhatCannotBePrinted) {
    const Polyline huge{1, {0, 0, 1e6, 1e6}};
    const Polyline vast{2, {-1e308, 0, 1e308, 1}};
    const Polyline small{3, {0, 0, 10, 10}};
    const auto with = [](auto change) {
        PlotOptions o = Options(QStringLiteral("A4"));
        change(o);
        return o;
    };
    const struct {
        const char *what;
        Entities entities;
        PlotOptions options;
    } cases[] = {
        {"nothing to plot", {}, Options(QStringLiteral("A4"))},
        {"too many tiles", {&huge}, Options(QStringLiteral("A4"))},
        {"wider than a double", {&vast}, Options(QStringLiteral("A4"))},
        {"negative overlap", {&small}, with([](PlotOptions &o) { o.overlap = -1; })},
        {"overlap too wide", {&small}, with([](PlotOptions &o) { o.overlap = 31; })},
        {"overlap NaN", {&small}, with([](PlotOptions &o) { o.overlap = std::nan(""); })},
        {"margins eat the paper", {&small}, with([](PlotOptions &o) { o.margin = 45; })},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(cadhost::MakePlan(c.entities, c.options, why).has_value()) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
}

// A closed polyline is plotted with its closing segment, from the last vertex
// back to the first, on every tile it crosses: the same tiles and lines as the
// same outline left open with its first vertex repeated at the end.
TEST(Plan, AClosedPolylineHasItsClosingSegment) {
    // clang-format off
    const struct {
        const char *what;
        std::vector<double> v;
    } cases[] = {
        {"one tile",  {0, 0, 150, 0, 150, 100}},
        // Its left side, the closing segment, alone crosses the tiles below
        // the top left one.
        {"tiled",     {0, 700, 500, 700, 500, 0, 0, 0}},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Polyline closed{1, c.v, true};
        std::vector<double> repeated = c.v;
        repeated.insert(repeated.end(), {c.v[0], c.v[1]});
        const Polyline open{1, repeated};
        EXPECT_EQ(cadhost::SegmentCount(closed), c.v.size() / 2);
        const Plan a = MustPlan({&closed}, Options(QStringLiteral("A4")));
        const Plan b = MustPlan({&open}, Options(QStringLiteral("A4")));
        ASSERT_EQ(a.tiles.size(), b.tiles.size());
        EXPECT_EQ(a.pages, b.pages);
        bool closing = false;
        for (std::size_t i = 0; i < a.tiles.size(); ++i) {
            SCOPED_TRACE(a.tiles[i].label.toStdString());
            EXPECT_EQ(a.tiles[i].Blank(), b.tiles[i].Blank());
            for (const cadhost::Run &r : a.tiles[i].runs)
                closing = closing || r.last == c.v.size() / 2;
        }
        EXPECT_TRUE(closing);

        // Read back from the PDF, the closing segment's end is the first
        // vertex again: vertex n of the repeated list.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("closed.pdf"));
        ASSERT_EQ(cadhost::WritePdf({&closed}, Options(QStringLiteral("A4")), pdf), QString());
        CheckPdf(pdf, a, repeated);
        // The overview's outline (black, 0.2 mm) comes back to where it began;
        // a drawing on one sheet has no overview.
        const std::vector<std::vector<Stroke>> pages = ReadStrokes(pdf);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(a.overviewPage, a.tiles.size() > 1);
        if (!a.overviewPage) continue;
        int overview = 0;
        for (const Stroke &st : pages[0])
            if (Grey(st, 0) && std::abs(st.width - 0.2) < 1e-9 && st.points.size() > 2) {
                ++overview;
                EXPECT_LE(std::hypot(st.points.front().x() - st.points.back().x(),
                                     st.points.front().y() - st.points.back().y()),
                          Tolerance);
            }
        EXPECT_EQ(overview, 1);
    }
}

// --- The pages, through poppler ----------------------------------------------

struct PdfCase {
    const char *name;
    std::int16_t m;
    const char *paper;
    Orientation orientation = Orientation::Auto;
};

void PrintTo(const PdfCase &c, std::ostream *os) {
    *os << c.name;
}

class FullSizePdf : public ::testing::TestWithParam<PdfCase> {};

TEST_P(FullSizePdf, EveryPageMeasuresTrueAndTheTilesGiveBackTheOutline) {
    const PdfCase &c = GetParam();
    const std::vector<double> v = WorkedOutline(c.m);
    const Polyline line{1, v};
    const PlotOptions options = Options(QLatin1String(c.paper), c.orientation);
    const Plan plan = MustPlan({&line}, options);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_EQ(cadhost::WritePdf({&line}, options, pdf), QString());
    const Checked checked = CheckPdf(pdf, plan, v);
    EXPECT_GT(checked.pairs, 0);
    std::printf("%s: %d × %d tiles, %d printed, %d pages; check square %.3f..%.3f mm; "
                "outline error %.2g mm; %d overlaps compared\n",
                c.name, plan.columns, plan.rows, plan.PrintedTiles(), plan.pages, checked.smallest,
                checked.largest, checked.worst, checked.pairs);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FullSizePdf, ::testing::Values(
    PdfCase{"WorkedExampleA4",  12,    "A4"},
    PdfCase{"WorkedExampleA4Turned", 12, "A4", Orientation::Landscape},
    PdfCase{"WorkedExampleA3",  12,    "A3"},
    PdfCase{"Divisions10000A4", 10000, "A4"},
    PdfCase{"WorkedExampleLetter", 12, "Letter"},
    PdfCase{"WorkedExampleRoll914", 12, "roll:914"}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(WritePdf, AFailureLeavesTheEarlierFileAsItWas) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("kept.pdf"));
    const Polyline line{1, {0, 0, 300, 0, 300, 200, 0, 0}};
    ASSERT_EQ(cadhost::WritePdf({&line}, Options(QStringLiteral("A4")), pdf), QString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    PlotOptions bad = Options(QStringLiteral("A4"));
    bad.overlap = 99;
    EXPECT_NE(cadhost::WritePdf({&line}, bad, pdf), QString());
    EXPECT_NE(cadhost::WritePdf({}, Options(QStringLiteral("A4")), pdf), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Nothing else was left in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.pdf")});
    // A directory, a device and a relative path are never written.
    for (const QString &path : {dir.path(), QStringLiteral("/dev/null"), QStringLiteral("x.pdf")})
        EXPECT_NE(cadhost::WritePdf({&line}, Options(QStringLiteral("A4")), path), QString())
            << path.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.pdf")));
}

// The print path: the same routine on a QPrinter. Without a CUPS queue on
// the test machine the printer writes its PDF to a file.
TEST(PrintPlan, ThePrinterGetsTheSamePagesAtActualSize) {
    const std::vector<double> v = WorkedOutline(12);
    const Polyline line{1, v};
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    const PlotOptions options = Options(QStringLiteral("A3"));
    const Plan plan = MustPlan({&line}, options);
    cadhost::SetUpPrinter(printer, plan);
    ASSERT_EQ(cadhost::PrintPlan(printer, {&line}, options), QString());
    EXPECT_TRUE(printer.fullPage());
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    CheckPdf(printer.outputFileName(), plan, v);
}

TEST(PrintPlan, ThePaperChosenInThePrintDialogWins) {
    const std::vector<double> v = WorkedOutline(12);
    const Polyline line{1, v};
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    cadhost::SetUpPrinter(printer, MustPlan({&line}, Options(QStringLiteral("A4"))));
    // As if the user picked A3 landscape there.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Landscape, QMarginsF(),
                                      QPageLayout::Millimeter));
    ASSERT_EQ(cadhost::PrintPlan(printer, {&line}, Options(QStringLiteral("A4"))), QString());
    const Plan plan = MustPlan({&line}, Options(QStringLiteral("A3"), Orientation::Landscape));
    EXPECT_EQ(Info(printer.outputFileName()).pages, plan.pages);
    EXPECT_NEAR(Info(printer.outputFileName()).sizes.at(0).width(), 420, 0.5);
}

// --- Over the bus ---------------------------------------------------------------

class ExportPdf : public testbus::HostTest {};

TEST_F(ExportPdf, WritesTheSamePagesForAScript) {
    const std::vector<double> v = WorkedOutline(12);
    const automation::dbus::Object doc =
        automation::dbus::AsObject(testbus::App().Get("ActiveDocument"));
    automation::dbus::AsObject(doc.Get("ModelSpace"))
        .Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>(v.begin(), v.end()))});
    const QString pdf = bus.Directory() + QStringLiteral("/script.pdf");
    const QDate day = QDate::currentDate();
    doc.Call("ExportPdf", {pdf, QStringLiteral("a4")});
    const Days days = Days::Around(day);
    const Polyline line{1, v};
    PlotOptions options = Options(QStringLiteral("A4"));
    options.date = day;
    CheckPdf(pdf, MustPlan({&line}, options), v, days);
}

// gdbus types each argument by the introspection data, which must give the
// two arguments as two.
TEST_F(ExportPdf, AShellScriptCallsItWithGdbus) {
    const automation::dbus::Object doc =
        automation::dbus::AsObject(testbus::App().Get("ActiveDocument"));
    automation::dbus::AsObject(doc.Get("ModelSpace"))
        .Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>{0, 0, 300, 200})});
    const QString pdf = bus.Directory() + QStringLiteral("/gdbus.pdf");
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"), bus.Address(),
                 QStringLiteral("--dest"), testbus::HostName(), QStringLiteral("--object-path"),
                 doc.Path(), QStringLiteral("--method"),
                 QStringLiteral("local.automation.Dispatch.ExportPdf"), pdf, QStringLiteral("A3")});
    ASSERT_TRUE(gdbus.waitForFinished(30000));
    const QByteArray errors = gdbus.readAllStandardError();
    EXPECT_EQ(gdbus.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(errors, QByteArray());
    EXPECT_EQ(gdbus.readAllStandardOutput().trimmed(), QByteArray("()"));
    EXPECT_EQ(Info(pdf).pages, 1);
}

TEST_F(ExportPdf, AFailedExportKeepsTheEarlierFile) {
    const automation::dbus::Object doc =
        automation::dbus::AsObject(testbus::App().Get("ActiveDocument"));
    automation::dbus::AsObject(doc.Get("ModelSpace"))
        .Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>{0, 0, 300, 200})});
    const QString pdf = bus.Directory() + QStringLiteral("/kept.pdf");
    doc.Call("ExportPdf", {pdf, QStringLiteral("A3")});
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    EXPECT_THROW(doc.Call("ExportPdf", {pdf, QStringLiteral("A5")}), automation::Error);
    // Too large to tile: refused before the file is touched.
    automation::dbus::AsObject(doc.Get("ModelSpace"))
        .Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>{0, 0, 1e7, 1e7})});
    EXPECT_THROW(doc.Call("ExportPdf", {pdf, QStringLiteral("A4")}), automation::Error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(Info(pdf).pages, 1);
}

TEST_F(ExportPdf, BadPathsGetTheReasonAndNothingIsWritten) {
    const automation::dbus::Object doc =
        automation::dbus::AsObject(testbus::App().Get("ActiveDocument"));
    automation::dbus::AsObject(doc.Get("ModelSpace"))
        .Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>{0, 0, 300, 200})});
    const QString plain = bus.Directory() + QStringLiteral("/plain");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString invalid = QLatin1String(protocol::error::InvalidArgs);
    const QString failed = QLatin1String(protocol::error::Failed);
    const struct {
        const char *what;
        QString path, error;
        bool exists; // before and after
    } cases[] = {
        {"a missing directory", bus.Directory() + QStringLiteral("/missing/x.pdf"), failed, false},
        {"below a regular file", plain + QStringLiteral("/x.pdf"), failed, false},
        // Not even root may create files there.
        {"in /proc", QStringLiteral("/proc/cadhost-export.pdf"), failed, false},
        {"a device", QStringLiteral("/dev/null"), invalid, true},
        {"a directory", bus.Directory(), invalid, true},
        {"a relative path", QStringLiteral("x.pdf"), invalid, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            doc.Call("ExportPdf", {c.path, QStringLiteral("A4")});
            ADD_FAILURE() << "no error reply";
        } catch (const automation::Error &e) {
            EXPECT_EQ(QString::fromStdString(e.ErrorName()), c.error) << e.what();
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QStringLiteral("无法输出到“%1”：").arg(c.path))) << e.what();
        }
        EXPECT_EQ(QFileInfo::exists(c.path), c.exists);
    }
    EXPECT_EQ(QDir(bus.Directory()).entryList({QStringLiteral("*.pdf")}, QDir::Files),
              QStringList());
}

// --- The window's menu entries ------------------------------------------------

// Accepts each dialog as it opens, as a user pressing OK would; a file
// dialog is given the path first.
class Accepter : public QObject {
public:
    explicit Accepter(QString path) : path_(std::move(path)) { qApp->installEventFilter(this); }
    ~Accepter() override { qApp->removeEventFilter(this); }
    QStringList seen;
    std::function<void(QDialog *)> onShow; // what else happens while a dialog is open

protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        auto *dialog = qobject_cast<QDialog *>(object);
        if (event->type() != QEvent::Show || !dialog) return false;
        seen << QString::fromLatin1(dialog->metaObject()->className());
        QTimer::singleShot(0, dialog, [this, dialog] {
            if (onShow) onShow(dialog);
            if (auto *files = qobject_cast<QFileDialog *>(dialog)) files->selectFile(path_);
            dialog->accept();
        });
        return false;
    }

private:
    QString path_;
};

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        drawing = &host.NewDrawing();
        host.AddPolyline(*drawing, drawing->modelSpace, WorkedOutline(12));
        window = std::make_unique<cadhost::MainWindow>(host);
    }
    cadhost::Host host;
    cadhost::Drawing *drawing = nullptr;
    std::unique_ptr<cadhost::MainWindow> window;
    QTemporaryDir dir;
};

TEST_F(Menu, PrintGoesThroughBothDialogsToThePrinter) {
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    window->Printer().setOutputFileName(pdf);
    EXPECT_EQ(window->PrintAction()->shortcut().toString(QKeySequence::PortableText),
              QStringLiteral("Ctrl+P"));
    Accepter accepter(pdf);
    const QDate day = QDate::currentDate();
    window->PrintAction()->trigger();
    const Days days = Days::Around(day);
    EXPECT_EQ(accepter.seen,
              (QStringList{QStringLiteral("cadhost::PlotDialog"), QStringLiteral("QPrintDialog")}));
    const Plan plan = MustPlan(cadhost::PlotEntities(*drawing), [&] {
        PlotOptions o = Options(QStringLiteral("A4"));
        o.date = day;
        return o;
    }());
    EXPECT_EQ(window->Printer().pageLayout().pageSize().id(), QPageSize::A4);
    CheckPdf(pdf, plan, drawing->modelSpace.entities.front().coordinates, days);
}

TEST_F(Menu, ExportPdfAsksForOptionsAndAFile) {
    const QString pdf = dir.filePath(QStringLiteral("exported.pdf"));
    Accepter accepter(pdf);
    window->ExportPdfAction()->trigger();
    window->WaitForWrite();
    EXPECT_EQ(accepter.seen,
              (QStringList{QStringLiteral("cadhost::PlotDialog"), QStringLiteral("QFileDialog")}));
    EXPECT_EQ(Info(pdf).pages,
              MustPlan(cadhost::PlotEntities(*drawing), Options(QStringLiteral("A4"))).pages);
}

// With a selection the window outputs it alone, and says so; without one,
// everything, as a script's ExportPdf always does.
TEST_F(Menu, PdfOfTheSelectionOrOfEverything) {
    const std::vector<double> v = {5000, 0, 5150, 0, 5150, 100};
    const int picked = host.AddPolyline(*drawing, drawing->modelSpace, v, true);
    host.Select(*drawing, {picked}, cadhost::SelectMode::Replace);
    PlotOptions options = Options(QStringLiteral("A4"));
    const struct {
        const char *what;
        bool selected;
        const char *scope;
    } cases[] = {{"the selection", true, "输出选中的 1 个对象"},
                 {"everything", false, "输出全部 2 个对象"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.selected) host.ClearSelection(*drawing);
        const QString pdf = dir.filePath(QLatin1String(c.what) + QStringLiteral(".pdf"));
        QString scope;
        {
            Accepter accepter(pdf);
            accepter.onShow = [&](QDialog *d) {
                if (const auto *label = d->findChild<QLabel *>(QStringLiteral("scope")))
                    scope = label->text();
            };
            options.date = QDate::currentDate();
            window->ExportPdfAction()->trigger();
            window->WaitForWrite();
        }
        const Days days = Days::Around(options.date);
        EXPECT_EQ(scope, QString::fromUtf8(c.scope));
        if (c.selected) {
            const Plan plan = MustPlan(cadhost::PlotSelection(*drawing), options);
            EXPECT_EQ(plan.pages, 1);
            CheckPdf(pdf, plan, {5000, 0, 5150, 0, 5150, 100, 5000, 0}, days);
        } else {
            EXPECT_EQ(Info(pdf).pages, MustPlan(cadhost::PlotEntities(*drawing), options).pages);
        }
    }
}

// A client may close the drawing while a dialog is open; then nothing is
// written and the user is told.
TEST_F(Menu, ADrawingClosedWhileADialogIsOpenIsNotOutput) {
    for (const char *dialogClass : {"cadhost::PlotDialog", "QPrintDialog", "QFileDialog"}) {
        SCOPED_TRACE(dialogClass);
        if (!host.Active()) {
            drawing = &host.NewDrawing();
            host.AddPolyline(*drawing, drawing->modelSpace, WorkedOutline(12));
        }
        const QString pdf = dir.filePath(QLatin1String(dialogClass).mid(9) + ".pdf");
        window->Printer().setOutputFileName(pdf);
        Accepter accepter(pdf);
        accepter.onShow = [&](QDialog *shown) {
            if (QLatin1String(shown->metaObject()->className()) == QLatin1String(dialogClass))
                host.Close(*host.Active());
        };
        QAction *action = QLatin1String(dialogClass) == QLatin1String("QFileDialog")
                              ? window->ExportPdfAction()
                              : window->PrintAction();
        action->trigger();
        EXPECT_EQ(accepter.seen.back(), QStringLiteral("QMessageBox"));
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// What fits one sheet is said to be that sheet alone, as the plan has it.
TEST(PlotDialog, ADrawingOnOneSheetIsOnePage) {
    const Polyline line{1, {0, 0, 150, 0, 150, 100}, true};
    cadhost::PlotDialog dialog([&] { return Entities{&line}; }, Options(QStringLiteral("A4")),
                               QStringLiteral("打印"));
    const auto *summary = dialog.findChild<QLabel *>(QStringLiteral("summary"));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("共 1 页（不分块，标题栏在此页上）")))
        << summary->text().toStdString();
}

TEST_F(Menu, TheOptionsDialogShowsWhatTheChoiceGives) {
    cadhost::PlotDialog dialog([this] { return cadhost::PlotEntities(*drawing); },
                               Options(QStringLiteral("A4")), QStringLiteral("打印"));
    auto *paper = dialog.findChild<QComboBox *>(QStringLiteral("paper"));
    auto *summary = dialog.findChild<QLabel *>(QStringLiteral("summary"));
    auto *overlap = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("overlap"));
    ASSERT_TRUE(paper && summary && overlap);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("分块 7 × 5")))
        << summary->text().toStdString();
    paper->setCurrentIndex(paper->findData(QStringLiteral("A3")));
    overlap->setValue(20);
    const PlotOptions chosen = dialog.Options();
    EXPECT_EQ(chosen.paper.name, QStringLiteral("A3"));
    EXPECT_EQ(chosen.overlap, 20);
    const Plan plan = MustPlan(cadhost::PlotEntities(*drawing), chosen);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("共 %1 页").arg(plan.pages)))
        << summary->text().toStdString();
    paper->setCurrentIndex(paper->findData(QStringLiteral("roll")));
    EXPECT_EQ(dialog.Options().paper.name, QStringLiteral("roll:914"));
}

} // namespace
