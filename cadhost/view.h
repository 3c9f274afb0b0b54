#pragma once
// The model space of the active drawing, drawn to scale with y up. The view
// zooms to the drawing's extents whenever an entity arrives, so a new
// polyline is always in sight; the user pans by dragging and zooms with the
// wheel about the cursor.
#include <QPointF>
#include <QWidget>

#include "cadhost/drawing.h"

namespace cadhost {

class DrawingView : public QWidget {
    Q_OBJECT
public:
    explicit DrawingView(QWidget *parent = nullptr);

    void SetDrawing(const Drawing *drawing); // nullptr: no drawing open
    const Drawing *CurrentDrawing() const { return drawing_; }

    // Fits every model-space entity into the view with a margin; an empty
    // drawing shows the origin at 1 px per mm.
    void ZoomExtents();
    void ZoomAbout(QPointF screen, double factor);
    void Pan(QPointF screenDelta);

    QPointF ToScreen(QPointF model) const;
    QPointF ToModel(QPointF screen) const;
    double Scale() const { return scale_; } // pixels per drawing unit

signals:
    void CursorMoved(QPointF model);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const Drawing *drawing_ = nullptr;
    QPointF centre_;         // the model point at the middle of the widget
    double scale_ = 1;       // pixels per unit
    bool fitPending_ = true; // zoom to extents once the widget has its size
    bool dragging_ = false;
    QPointF lastDrag_;
};

} // namespace cadhost
