#pragma once
// The model space of the active drawing, drawn to scale with y up. The view
// zooms to the drawing's extents whenever an entity arrives, so a new
// polyline is always in sight; the user pans by dragging and zooms with the
// wheel about the cursor.
//
// Drawn to the pixel, not to the vertex: each polyline is walked in screen
// space and only the pixels it passes through are set, with 1 px lines and
// no antialiasing, and an entity whose box is out of sight is not read at
// all. Everything but the newest polyline is kept as a picture, so another
// add at the same zoom draws one polyline, and a repaint draws one.
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include "cadhost/drawing.h"

namespace cadhost {

class DrawingView : public QWidget {
    Q_OBJECT
public:
    // Edits (selection, moves) go to the host as changes of the drawing shown.
    explicit DrawingView(Host &host, QWidget *parent = nullptr);

    void SetDrawing(Drawing *drawing); // nullptr: no drawing open
    Drawing *CurrentDrawing() const { return drawing_; }
    // An entity was taken out of the drawing shown: the kept picture is stale.
    void EntitiesRemoved();

    // Fits every model-space entity into the view with a margin; an empty
    // drawing shows the origin at 1 px per mm. The repaint is left to a
    // short timer, so a burst of adds paints once and no call waits for it.
    void ZoomExtents();
    void ZoomAbout(QPointF screen, double factor);
    void Pan(QPointF screenDelta);

    QPointF ToScreen(QPointF model) const;
    QPointF ToModel(QPointF screen) const;
    double Scale() const { return scale_; } // pixels per drawing unit

    // ToScreen in the screen's own pixels: x' = hw + (x - cx) * s, y' = hh -
    // (y - cy) * s (about the centre, so a drawing far from the origin loses
    // no precision).
    struct DeviceMap {
        double hw, hh, cx, cy, s;
        double X(double x) const { return hw + (x - cx) * s; }
        double Y(double y) const { return hh - (y - cy) * s; }
    };

    // How many entities the last paint drew: those whose box meets the view.
    std::size_t DrawnCount() const { return drawn_; }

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
    // Brings the picture of every entity but the newest up to date: redrawn
    // when the view or the drawing changed, else only the entities added.
    void UpdateKept();
    bool Visible(const Box &box) const;
    bool Inside(const Box &box) const;
    QSize DeviceSize() const;
    DeviceMap DeviceTransform() const;

    Host &host_;
    Drawing *drawing_ = nullptr;
    QPointF centre_;         // the model point at the middle of the widget
    double scale_ = 1;       // pixels per unit
    bool fitPending_ = true; // zoom to extents once the widget has its size
    bool dragging_ = false;
    QPointF lastDrag_;
    QTimer repaint_; // the deferred update after an add

    QImage kept_;  // ground, axes and entities [0, keptCount_) at keptCentre_, keptScale_
    QImage frame_; // kept_ with the newest polyline on top
    const Drawing *keptDrawing_ = nullptr;
    QPointF keptCentre_;
    double keptScale_ = 0;
    std::size_t keptCount_ = 0;
    std::size_t keptDrawn_ = 0;
    bool keptStale_ = true;
    std::size_t drawn_ = 0;
};

} // namespace cadhost
