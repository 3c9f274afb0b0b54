#include "cadhost/view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace cadhost {

namespace {
const QColor Background(33, 40, 48);
const QColor Ink(235, 235, 235);
const QColor Newest(255, 210, 60); // the last polyline added stands out
const QColor Axes(110, 120, 130);

// The origin's axes, so an empty drawing still shows where (0, 0) is.
void DrawAxes(QPainter &p, QPointF o) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Axes, 1));
    p.drawLine(o, o + QPointF(40, 0));
    p.drawLine(o, o - QPointF(0, 40));
    p.drawText(o + QPointF(44, 4), QStringLiteral("X"));
    p.drawText(o + QPointF(-4, -44), QStringLiteral("Y"));
}

// floor() without the library call; past 2^52 a double is a whole number.
inline double Floor(double x) {
    if (!(std::abs(x) < 4.5e15)) return x;
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1 : t;
}

// Sets the pixels a polyline passes through in an opaque 32-bit image, one
// pixel wide. Vertices are taken to the pixel they fall in and joined pixel
// to pixel, so vertices closer than a pixel cost a multiply-add and a store
// each, and no line is drawn but between pixels that are not neighbours.
class Raster {
public:
    Raster(QImage &image, QRgb colour)
        : bits_(reinterpret_cast<QRgb *>(image.bits())),
          stride_(image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb))), w_(image.width()),
          h_(image.height()), colour_(colour) {}

    using Transform = DrawingView::DeviceMap;

    void Polyline(const std::vector<double> &c, const Transform &t, bool inside) {
        if (c.size() < 2) return;
        if (inside) {
            // Every vertex is in the image: whole pixels, no clipping. A vertex
            // in the pixel of the last one sets it again, which costs less than
            // telling them apart.
            int px = static_cast<int>(t.X(c[0])), py = static_cast<int>(t.Y(c[1]));
            Set(px, py);
            for (std::size_t i = 2; i + 1 < c.size(); i += 2) {
                const int qx = static_cast<int>(t.X(c[i]));
                const int qy = static_cast<int>(t.Y(c[i + 1]));
                if (std::abs(qx - px) > 1 || std::abs(qy - py) > 1)
                    Line(px, py, qx, qy);
                else
                    Set(qx, qy);
                px = qx;
                py = qy;
            }
            return;
        }
        double px = t.X(c[0]), py = t.Y(c[1]);
        bool pin = In(px, py);
        if (pin) Set(static_cast<int>(px), static_cast<int>(py));
        for (std::size_t i = 2; i + 1 < c.size(); i += 2) {
            const double qx = t.X(c[i]), qy = t.Y(c[i + 1]);
            const bool qin = In(qx, qy);
            if (pin && qin) {
                const int ax = static_cast<int>(px), ay = static_cast<int>(py);
                const int bx = static_cast<int>(qx), by = static_cast<int>(qy);
                if (std::abs(bx - ax) > 1 || std::abs(by - ay) > 1)
                    Line(ax, ay, bx, by);
                else
                    Set(bx, by);
            } else {
                Clipped(Floor(px), Floor(py), Floor(qx), Floor(qy));
            }
            px = qx;
            py = qy;
            pin = qin;
        }
    }

private:
    bool In(double x, double y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
    // Threads drawing different polylines may set the same pixel, to the same
    // colour: a relaxed atomic store, a plain one on any machine we run on.
    void Set(int x, int y) {
        std::atomic_ref<QRgb>(bits_[static_cast<qsizetype>(y) * stride_ + x])
            .store(colour_, std::memory_order_relaxed);
    }

    // Liang-Barsky against the image, then the whole-pixel line.
    void Clipped(double x0, double y0, double x1, double y1) {
        const double xmax = w_ - 1, ymax = h_ - 1;
        if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 > xmax && x1 > xmax) ||
            (y0 > ymax && y1 > ymax))
            return;
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            return;
        const double dx = x1 - x0, dy = y1 - y0;
        double t0 = 0, t1 = 1;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {x0, xmax - x0, y0, ymax - y0};
        for (int k = 0; k < 4; ++k) {
            if (p[k] == 0) {
                if (q[k] < 0) return;
                continue;
            }
            const double r = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
            if (t0 > t1) return;
        }
        const auto at = [](double v, double lo, double hi) {
            return static_cast<int>(std::clamp(std::round(v), lo, hi));
        };
        Line(at(x0 + t0 * dx, 0, xmax), at(y0 + t0 * dy, 0, ymax), at(x0 + t1 * dx, 0, xmax),
             at(y0 + t1 * dy, 0, ymax));
    }

    // Bresenham; both ends in the image.
    void Line(int x0, int y0, int x1, int y1) {
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            Set(x0, y0);
            if (x0 == x1 && y0 == y1) return;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

    QRgb *bits_;
    qsizetype stride_;
    int w_, h_;
    QRgb colour_;
};

} // namespace

DrawingView::DrawingView(Host &host, QWidget *parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("modelSpace"));
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    repaint_.setSingleShot(true);
    repaint_.setInterval(10);
    connect(&repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void DrawingView::SetDrawing(Drawing *drawing) {
    drawing_ = drawing;
    keptStale_ = true;
    ZoomExtents();
}

void DrawingView::EntitiesRemoved() {
    keptStale_ = true;
    update();
}

void DrawingView::ZoomExtents() {
    if (width() <= 0 || height() <= 0) fitPending_ = true;
    centre_ = QPointF(0, 0);
    scale_ = 1;
    if (drawing_) {
        if (const std::optional<Box> extents = Extents(drawing_->modelSpace)) {
            const Box box = *extents;
            // Halves first: the sum of two limits near the largest double overflows.
            centre_ = QPointF(box.minX / 2 + box.maxX / 2, box.minY / 2 + box.maxY / 2);
            const double w = box.maxX - box.minX, h = box.maxY - box.minY;
            const double fit = std::min(w > 0 ? width() * 0.9 / w : HUGE_VAL,
                                        h > 0 ? height() * 0.9 / h : HUGE_VAL);
            // A single point, or a drawing wider than a double can measure, keeps 1 px per unit.
            if (std::isfinite(fit) && fit > 0) scale_ = fit;
        }
    }
    if (!repaint_.isActive()) repaint_.start();
}

void DrawingView::ZoomAbout(QPointF screen, double factor) {
    const QPointF fixed = ToModel(screen);
    const double next = scale_ * factor;
    if (!std::isfinite(next) || next <= 1e-12 || next >= 1e12) return;
    scale_ = next;
    // Keep the model point under the cursor where it was.
    const QPointF moved = ToScreen(fixed);
    Pan(screen - moved);
}

void DrawingView::Pan(QPointF d) {
    centre_ -= QPointF(d.x() / scale_, -d.y() / scale_);
    update();
}

QPointF DrawingView::ToScreen(QPointF m) const {
    return {width() / 2.0 + (m.x() - centre_.x()) * scale_,
            height() / 2.0 - (m.y() - centre_.y()) * scale_};
}

QPointF DrawingView::ToModel(QPointF s) const {
    return {centre_.x() + (s.x() - width() / 2.0) / scale_,
            centre_.y() - (s.y() - height() / 2.0) / scale_};
}

// Whether any of the box can fall in the view; a pixel's slack either way.
bool DrawingView::Visible(const Box &b) const {
    const QPointF lo = ToScreen(QPointF(b.minX, b.maxY)), hi = ToScreen(QPointF(b.maxX, b.minY));
    return hi.x() >= -1 && hi.y() >= -1 && lo.x() <= width() + 1 && lo.y() <= height() + 1;
}

// The picture is drawn in the screen's own pixels, so a high-density screen
// gets lines as fine as its pixels.
QSize DrawingView::DeviceSize() const {
    const double d = devicePixelRatioF();
    return {static_cast<int>(width() * d), static_cast<int>(height() * d)};
}

// ToScreen in device pixels, as the raster reckons it.
DrawingView::DeviceMap DrawingView::DeviceTransform() const {
    const double d = devicePixelRatioF();
    return {width() * d / 2, height() * d / 2, centre_.x(), centre_.y(), scale_ * d};
}

// Whether the whole box is in the image, with a pixel's room for rounding:
// then no vertex needs clipping.
bool DrawingView::Inside(const Box &b) const {
    const DeviceMap t = DeviceTransform();
    const QSize size = DeviceSize();
    return t.X(b.minX) >= 1 && t.Y(b.maxY) >= 1 && t.X(b.maxX) < size.width() - 1 &&
           t.Y(b.minY) < size.height() - 1;
}

void DrawingView::UpdateKept() {
    const auto &entities = drawing_->modelSpace.entities;
    const std::size_t want = entities.empty() ? 0 : entities.size() - 1;
    const bool same = !keptStale_ && kept_.size() == DeviceSize() &&
                      kept_.devicePixelRatio() == devicePixelRatioF() && keptDrawing_ == drawing_ &&
                      keptCentre_ == centre_ && keptScale_ == scale_ && keptCount_ <= want;
    if (!same) {
        kept_ = QImage(DeviceSize(), QImage::Format_RGB32);
        kept_.setDevicePixelRatio(devicePixelRatioF());
        kept_.fill(Background);
        QPainter p(&kept_);
        DrawAxes(p, ToScreen(QPointF(0, 0)));
        keptDrawing_ = drawing_;
        keptCentre_ = centre_;
        keptScale_ = scale_;
        keptCount_ = 0;
        keptDrawn_ = 0;
        keptStale_ = false;
    }
    // What is in sight, split by vertex count between threads once there is
    // enough of it to pay for them.
    struct Job {
        const Polyline *entity;
        bool inside;
    };
    std::vector<Job> jobs;
    std::size_t vertices = 0;
    for (; keptCount_ < want; ++keptCount_) {
        const Polyline &e = entities[keptCount_];
        if (!Visible(e.box)) continue;
        jobs.push_back({&e, Inside(e.box)});
        vertices += e.coordinates.size() / 2;
    }
    keptDrawn_ += jobs.size();
    const DeviceMap t = DeviceTransform();
    // Made here: taking an image's bits counts a detach, which no two threads may do.
    const Raster ink(kept_, Ink.rgb());
    const auto draw = [&](std::size_t from, std::size_t to) {
        Raster raster = ink;
        for (std::size_t k = from; k < to; ++k)
            raster.Polyline(jobs[k].entity->coordinates, t, jobs[k].inside);
    };
    constexpr std::size_t PerThread = 250'000;
    const std::size_t threads =
        std::min<std::size_t>({jobs.size(), std::max(1u, std::thread::hardware_concurrency()), 8,
                               vertices / PerThread + 1});
    if (threads <= 1) {
        draw(0, jobs.size());
        return;
    }
    std::vector<std::size_t> cuts{0};
    std::size_t sum = 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        sum += jobs[k].entity->coordinates.size() / 2;
        if (sum * threads >= vertices * cuts.size() && cuts.size() < threads) cuts.push_back(k + 1);
    }
    cuts.push_back(jobs.size());
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i + 1 < cuts.size(); ++i)
        pool.emplace_back(draw, cuts[i], cuts[i + 1]);
    draw(cuts[0], cuts[1]);
    for (std::thread &th : pool)
        th.join();
}

void DrawingView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!drawing_) {
        p.fillRect(rect(), Background);
        DrawAxes(p, ToScreen(QPointF(0, 0)));
        p.setPen(Ink);
        p.drawText(rect(), Qt::AlignCenter, tr("没有打开的图形"));
        drawn_ = 0;
        return;
    }
    UpdateKept();
    drawn_ = keptDrawn_;
    const auto &entities = drawing_->modelSpace.entities;
    if (entities.empty() || !Visible(entities.back().box)) {
        p.drawImage(0, 0, kept_);
        return;
    }
    // The newest on a copy of the kept picture, which stays without it.
    if (frame_.size() != kept_.size()) frame_ = QImage(kept_.size(), QImage::Format_RGB32);
    frame_.setDevicePixelRatio(kept_.devicePixelRatio());
    std::copy_n(kept_.constBits(), kept_.sizeInBytes(), frame_.bits());
    const Polyline &e = entities.back();
    Raster(frame_, Newest.rgb()).Polyline(e.coordinates, DeviceTransform(), Inside(e.box));
    ++drawn_;
    p.drawImage(0, 0, frame_);
}

void DrawingView::resizeEvent(QResizeEvent *) {
    if (fitPending_ && width() > 0 && height() > 0) {
        fitPending_ = false;
        ZoomExtents();
    }
}

void DrawingView::wheelEvent(QWheelEvent *e) {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAbout(e->position(), std::pow(1.25, steps));
    e->accept();
}

void DrawingView::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) {
        dragging_ = true;
        lastDrag_ = e->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void DrawingView::mouseMoveEvent(QMouseEvent *e) {
    if (dragging_) {
        Pan(e->position() - lastDrag_);
        lastDrag_ = e->position();
    }
    emit CursorMoved(ToModel(e->position()));
}

void DrawingView::mouseReleaseEvent(QMouseEvent *) {
    dragging_ = false;
    setCursor(Qt::CrossCursor);
}

} // namespace cadhost
