#include "cadhost/view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace cadhost {

namespace {
const QColor Background(33, 40, 48);
const QColor Ink(235, 235, 235);
const QColor Newest(255, 210, 60); // the last polyline added stands out
const QColor Axes(110, 120, 130);
} // namespace

DrawingView::DrawingView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modelSpace"));
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setAutoFillBackground(false);
    setCursor(Qt::CrossCursor);
}

void DrawingView::SetDrawing(const Drawing *drawing) {
    drawing_ = drawing;
    ZoomExtents();
}

void DrawingView::ZoomExtents() {
    if (width() <= 0 || height() <= 0) fitPending_ = true;
    centre_ = QPointF(0, 0);
    scale_ = 1;
    if (!drawing_) {
        update();
        return;
    }
    if (const std::optional<Box> extents = Extents(drawing_->modelSpace)) {
        const Box box = *extents;
        // Halves first: the sum of two limits near the largest double overflows.
        centre_ = QPointF(box.minX / 2 + box.maxX / 2, box.minY / 2 + box.maxY / 2);
        const double w = box.maxX - box.minX, h = box.maxY - box.minY;
        const double fit =
            std::min(w > 0 ? width() * 0.9 / w : HUGE_VAL, h > 0 ? height() * 0.9 / h : HUGE_VAL);
        // A single point, or a drawing wider than a double can measure, keeps 1 px per unit.
        if (std::isfinite(fit) && fit > 0) scale_ = fit;
    }
    update();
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

void DrawingView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Background);
    p.setRenderHint(QPainter::Antialiasing, true);

    // The origin's axes, so an empty drawing still shows where (0, 0) is.
    const QPointF o = ToScreen(QPointF(0, 0));
    p.setPen(QPen(Axes, 1));
    p.drawLine(o, o + QPointF(40, 0));
    p.drawLine(o, o - QPointF(0, 40));
    p.drawText(o + QPointF(44, 4), QStringLiteral("X"));
    p.drawText(o + QPointF(-4, -44), QStringLiteral("Y"));

    if (!drawing_) {
        p.setPen(Ink);
        p.drawText(rect(), Qt::AlignCenter, tr("没有打开的图形"));
        return;
    }
    const auto &entities = drawing_->modelSpace.entities;
    for (std::size_t k = 0; k < entities.size(); ++k) {
        const std::vector<double> &c = entities[k].coordinates;
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(c.size() / 2));
        for (std::size_t i = 0; i + 1 < c.size(); i += 2)
            line << ToScreen(QPointF(c[i], c[i + 1]));
        p.setPen(QPen(k + 1 == entities.size() ? Newest : Ink, 1.2));
        p.drawPolyline(line);
    }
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
