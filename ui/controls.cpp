#include "ui/controls.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <cmath>

namespace ui {

void InstallFonts() {
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("AR PL SungtiL GB"),
                                                        QStringLiteral("AR PL UMing CN")});
}

QFont SongFont(double pointSize) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(pointSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

int ToPixels(double twips, const QPaintDevice &device) {
    return static_cast<int>(std::lround(twips * device.logicalDpiX() / 1440.0));
}

double ToTwips(int pixels, const QPaintDevice &device) {
    return pixels * 1440.0 / device.logicalDpiX();
}

// Fusion everywhere, so the button's and the fields' colours show whatever
// desktop theme is installed.
BoldTextStyle::BoldTextStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Owned by the application, so it outlives every window that uses it.
BoldTextStyle *BoldTextStyle::Instance() {
    static QPointer<BoldTextStyle> style;
    if (!style) {
        style = new BoldTextStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void BoldTextStyle::drawItemText(QPainter *painter, const QRect &rect, int flags,
                                 const QPalette &palette, bool enabled, const QString &text,
                                 QPalette::ColorRole textRole) const {
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    QProxyStyle::drawItemText(painter, rect.translated(1, 0), flags, palette, enabled, text,
                              textRole);
}

Label::Label(const QString &name, QWidget *container, float left, float top, float width,
             float height, const QString &caption, double fontSize, Back back, bool autoSize)
    : QLabel(container), left_(left), top_(top), width_(width), height_(height),
      autoSize_(autoSize) {
    setObjectName(name);
    setFont(SongFont(fontSize));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(back == Back::Opaque);
    setText(caption);
    Place();
    FitToCaption();
}

void Label::SetCaption(const QString &caption) {
    setText(caption);
    FitToCaption();
}

QColor Label::ForeColor() const {
    return palette().color(QPalette::WindowText);
}

void Label::SetForeColor(const QColor &colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void Label::SetLeft(float left) {
    left_ = left;
    Place();
}

void Label::SetTop(float top) {
    top_ = top;
    Place();
}

void Label::SetWidth(float width) {
    width_ = width;
    Place();
}

void Label::SetHeight(float height) {
    height_ = height;
    Place();
}

void Label::SetFontSize(double points) {
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
    FitToCaption();
}

// The position is kept in twips as set; only the drawing is in whole pixels.
void Label::Place() {
    setGeometry(ToPixels(left_, *this), ToPixels(top_, *this), ToPixels(width_, *this),
                ToPixels(height_, *this));
}

void Label::FitToCaption() {
    if (!autoSize_) return;
    const QSize size = sizeHint();
    width_ = static_cast<float>(ToTwips(size.width(), *this));
    height_ = static_cast<float>(ToTwips(size.height(), *this));
    Place();
}

PictureBox::PictureBox(const QString &name, QWidget *container, float left, float top, float width,
                       float height)
    : QFrame(container) {
    setObjectName(name);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setGeometry(ToPixels(left, *this), ToPixels(top, *this), ToPixels(width, *this),
                ToPixels(height, *this));
}

float PictureBox::ScaleWidth() const {
    return static_cast<float>(ToTwips(contentsRect().width(), *this));
}

void PictureBox::SetPicture(const QPixmap &picture) {
    picture_ = picture;
    const QSize inner = picture.deviceIndependentSize().toSize();
    const int border = frameWidth();
    resize(inner.width() + 2 * border, inner.height() + 2 * border);
    update();
}

void PictureBox::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(contentsRect().topLeft(), picture_);
}

QFrame *MakeFrame(const QString &name, QWidget *container, float left, float top, float width,
                  float height) {
    auto *frame = new QFrame(container);
    frame->setObjectName(name);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(ToPixels(left, *frame), ToPixels(top, *frame), ToPixels(width, *frame),
                       ToPixels(height, *frame));
    return frame;
}

} // namespace ui
