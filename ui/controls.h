#pragma once
// The window's controls as its code addresses them: positions and sizes in
// twips (1/1440 inch) mapped to pixels at the screen's logical dpi, font
// sizes in points, and the properties the banner reaches by name at run time
// (Tag, ForeColor, Left, FontSize) declared as Qt properties.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
#include <QString>

namespace ui {

// Maps "宋体", which Linux lacks, to Song faces from Debian's packages. Call
// once, before any widget is made.
void InstallFonts();

// "宋体" bold at the given size, with the 1 px letter spacing that gives the
// Song faces the advances the layout was designed for.
QFont SongFont(double pointSize);

// Twips to whole pixels, and pixels back to twips, at the device's dpi.
int ToPixels(double twips, const QPaintDevice &device);
double ToTwips(int pixels, const QPaintDevice &device);

// The Song faces have no bold: every text item is drawn a second time 1 px to
// the right, which gives the designed weight and widths.
class BoldTextStyle : public QProxyStyle {
public:
    BoldTextStyle();
    // The one instance the window's controls share; the application owns it.
    static BoldTextStyle *Instance();
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

// A label placed in twips. Opaque labels fill their background with the
// window colour; transparent ones show their container through. An AutoSize
// label sizes itself to its caption whenever the caption or font changes.
class Label : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Tag READ Tag WRITE SetTag)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(float Left READ Left WRITE SetLeft)
    Q_PROPERTY(float Top READ Top WRITE SetTop)
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
    Q_PROPERTY(float Height READ Height WRITE SetHeight)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)

public:
    enum class Back { Opaque, Transparent };
    Label(const QString &name, QWidget *container, float left, float top, float width, float height,
          const QString &caption, double fontSize, Back back, bool autoSize = false);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    QString Tag() const { return tag_; }
    void SetTag(const QString &tag) { tag_ = tag; }
    QColor ForeColor() const;
    void SetForeColor(const QColor &colour);
    float Left() const { return left_; }
    void SetLeft(float left);
    float Top() const { return top_; }
    void SetTop(float top);
    float Width() const { return width_; }
    void SetWidth(float width);
    float Height() const { return height_; }
    void SetHeight(float height);
    double FontSize() const { return font().pointSizeF(); }
    void SetFontSize(double points);

private:
    void Place();
    void FitToCaption();

    float left_, top_, width_, height_;
    bool autoSize_;
    QString tag_;
};

// A picture box with the sunken 3D border: a container with a background
// colour, or the frame of a fixed picture that it sizes itself to.
// ScaleWidth is the inner width in twips.
class PictureBox : public QFrame {
    Q_OBJECT
    Q_PROPERTY(float ScaleWidth READ ScaleWidth)

public:
    PictureBox(const QString &name, QWidget *container, float left, float top, float width,
               float height);
    float ScaleWidth() const;
    // Shows the picture at the top left of the inner area and takes its size.
    void SetPicture(const QPixmap &picture);
    const QPixmap &Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture_;
};

// A frame without caption: an etched rectangle grouping controls.
QFrame *MakeFrame(const QString &name, QWidget *container, float left, float top, float width,
                  float height);

} // namespace ui
