#include "ui/frm51_layout.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <iterator>
#include <limits>

// Outside any namespace: the resource's initialiser is a global function.
static void LoadDiagramResource() {
    Q_INIT_RESOURCE(diagram);
}

namespace ui {

namespace {

const QColor Entry(255, 224, 192); // the fields' and the banner box's background
const QColor Caption(0, 64, 0);    // caption and field text
const QColor ButtonFace(255, 192, 128);
constexpr double Song = 10.5;     // points
constexpr int PictureWidth = 323; // the diagram, in pixels at 96 dpi
constexpr int PictureHeight = 392;

void Paint(QWidget &widget, QPalette::ColorRole role, const QColor &colour) {
    QPalette p = widget.palette();
    p.setColor(role, colour);
    widget.setPalette(p);
}

void Place(QWidget &widget, float left, float top, float width, float height) {
    widget.setGeometry(ToPixels(left, widget), ToPixels(top, widget), ToPixels(width, widget),
                       ToPixels(height, widget));
}

// The diagram, drawn at the window's scale and sharp on the screen's pixels.
QPixmap Diagram(const QWidget &widget) {
    LoadDiagramResource();
    const qreal scale = widget.logicalDpiX() / 96.0;
    const qreal ratio = widget.devicePixelRatioF();
    const QSize size(qRound(PictureWidth * scale), qRound(PictureHeight * scale));
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::black);
    QSvgRenderer renderer(QStringLiteral(":/diagram.svg"));
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

QLineEdit *TextBox(QWidget &container, const char *name, float top, const QString &text) {
    auto *box = new QLineEdit(text, &container);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(SongFont(Song));
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setAlignment(Qt::AlignLeft);
    Paint(*box, QPalette::Base, Entry);
    Paint(*box, QPalette::Text, Caption);
    Place(*box, 2520, top, 1815, 315);
    return box;
}

} // namespace

// Container by container, each caption just before its field: the focus
// chain and the stacking of siblings follow the order of creation.
void SetupFrm51(QWidget &form, Frm51Controls &c) {
    form.setObjectName(QStringLiteral("frm51"));
    form.setWindowTitle(QStringLiteral(" 钣金展开"));
    // A fixed dialog border with the close box only, and no taskbar button.
    form.setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    form.setAttribute(Qt::WA_QuitOnClose);
    form.setFont(SongFont(Song));
    const QSize client(ToPixels(9780, form), ToPixels(6600, form));
    form.setGeometry(QRect(QPoint(ToPixels(1320, form), ToPixels(1335, form)), client));
    form.setFixedSize(client);

    c.fe1 = MakeFrame(QStringLiteral("fe1"), &form, 0, 0, 9780, 6600);
    c.fe2 = MakeFrame(QStringLiteral("fe2"), c.fe1, 100, 120, 5000, 6380);
    c.Picture1 = new PictureBox(QStringLiteral("Picture1"), c.fe2, 50, 200, 4905, 5940);
    c.Picture1->SetPicture(Diagram(form));

    c.fe3 = MakeFrame(QStringLiteral("fe3"), c.fe1, 5180, 120, 4500, 4070);
    QWidget &fe3 = *c.fe3;
    const auto caption = [&fe3](const char *name, float top, float width, float height,
                                const QString &text) {
        auto *label = new Label(QString::fromLatin1(name), &fe3, 120, top, width, height, text,
                                Song, Label::Back::Opaque);
        label->SetForeColor(Caption);
        return label;
    };
    c.LAB[0] = caption("LAB(0)", 210, 2025, 225, QStringLiteral("方端里皮长 a:(mm)"));
    c.txt1 = TextBox(fe3, "txt1", 165, QStringLiteral(" "));
    c.Label2 = caption("Label2", 621, 2025, 225, QStringLiteral("方端里皮宽 b:(mm)"));
    c.txt2 = TextBox(fe3, "txt2", 576, QStringLiteral(" "));
    c.LAB[1] = caption("LAB(1)", 1032, 2025, 225, QStringLiteral("圆端中径 φD:(mm)"));
    c.txt3 = TextBox(fe3, "txt3", 987, QStringLiteral(" "));
    c.LAB[2] = caption("LAB(2)", 1443, 2295, 435,
                       QStringLiteral("圆端中径点至方端里皮点间垂直距离 H:(mm)"));
    c.LAB[2]->setWordWrap(true);
    c.txt4 = TextBox(fe3, "txt4", 1503, QStringLiteral(" "));
    c.Label3 = caption("Label3", 2064, 2025, 225, QStringLiteral("长边偏心 fa:(mm)"));
    c.txt5 = TextBox(fe3, "txt5", 2019, QStringLiteral("0"));
    c.Label4 = caption("Label4", 2475, 2025, 225, QStringLiteral("宽边偏心 fb:(mm)"));
    c.txt6 = TextBox(fe3, "txt6", 2430, QStringLiteral("0"));
    c.LAB[3] = caption("LAB(3)", 2886, 2025, 225, QStringLiteral("圆周等分数 m:(mm)"));
    c.txt7 = TextBox(fe3, "txt7", 2841, QStringLiteral("12"));
    c.Label1 = caption("Label1", 3300, 2025, 225, QStringLiteral("板    厚 t:(mm)"));
    c.txt8 = TextBox(fe3, "txt8", 3255, QStringLiteral(" "));
    // The unit's superscript 3 (Label6) stands over the blank in "(t/m )".
    c.Label5 = new Label(QStringLiteral("Label5"), &fe3, 120, 3714, 2300, 225,
                         QStringLiteral("材质密度 ρ:(t/m )"), Song, Label::Back::Transparent);
    c.Label5->SetForeColor(Caption);
    c.Label6 = new Label(QStringLiteral("Label6"), &fe3, 2000, 3700, 135, 135, QStringLiteral("3"),
                         9, Label::Back::Transparent);
    c.Label6->SetForeColor(Caption);

    c.comb1 = new QComboBox(&fe3);
    c.comb1->setObjectName(QStringLiteral("comb1"));
    c.comb1->setEditable(true);
    // The list stays as it is: nothing typed is added, and typing is not
    // completed from the list (the text read is what was typed).
    c.comb1->setInsertPolicy(QComboBox::NoInsert);
    c.comb1->setCompleter(nullptr);
    c.comb1->addItems({QStringLiteral("7.8"), QStringLiteral("7.85"), QStringLiteral("7.9"),
                       QStringLiteral("8.3"), QStringLiteral("8.4"), QStringLiteral("8.7"),
                       QStringLiteral("8.85"), QStringLiteral("8.9")});
    c.comb1->setEditText(QStringLiteral("7.85"));
    c.comb1->setFont(SongFont(Song));
    Paint(*c.comb1, QPalette::Base, Entry);
    c.comb1->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    Place(*c.comb1, 2520, 3661, 1815, 330);

    c.fe5 = MakeFrame(QStringLiteral("fe5"), c.fe1, 5180, 4178, 4500, 1320);
    c.pic2 = new PictureBox(QStringLiteral("pic2"), c.fe5, 68, 170, 4343, 1080);
    c.pic2->setAutoFillBackground(true);
    Paint(*c.pic2, QPalette::Window, Entry);
    c.lab100 =
        new Label(QStringLiteral("lab100"), c.pic2, 0, 45, 1890, 300,
                  QStringLiteral("开发：钣金展开项目组"), 15, Label::Back::Transparent, true);
    c.lab200 = new Label(QStringLiteral("lab200"), c.pic2, 45, 500, 2010, 240,
                         QStringLiteral("MT：见项目主页"), 12, Label::Back::Transparent, true);
    c.lab200->SetForeColor(QColor(0, 0, 64));
    c.lab300 = new Label(QStringLiteral("lab300"), c.pic2, 45, 720, 2685, 240,
                         QStringLiteral("Email：见项目主页"), 12, Label::Back::Transparent, true);
    c.lab300->SetForeColor(QColor(0, 0, 64));
    c.lab500 = new Label(QStringLiteral("lab500"), c.pic2, 2040, 240, 615, 255, QStringLiteral(" "),
                         Song, Label::Back::Transparent);
    c.lab500->SetForeColor(Caption);
    c.lab600 = new Label(QStringLiteral("lab600"), c.pic2, 2640, 600, 495, 255, QStringLiteral(" "),
                         Song, Label::Back::Transparent);
    c.lab600->SetForeColor(Caption);
    c.tim1 = new QTimer(c.pic2);
    c.tim1->setObjectName(QStringLiteral("tim1"));
    c.tim1->setInterval(100);
    c.tim2 = new QTimer(c.pic2);
    c.tim2->setObjectName(QStringLiteral("tim2"));
    c.tim2->setInterval(300);

    c.fe4 = MakeFrame(QStringLiteral("fe4"), c.fe1, 5180, 5490, 4500, 1000);
    c.Command1 = new QPushButton(QStringLiteral("计    算"), c.fe4);
    c.Command1->setObjectName(QStringLiteral("Command1"));
    c.Command1->setFont(SongFont(14.25));
    Paint(*c.Command1, QPalette::Button, ButtonFace);
    // Not a default button: Enter in a field does not press it. Once it has
    // the focus, Enter and Space press it, as on the desktop it came from.
    c.Command1->setDefault(false);
    c.Command1->setAutoDefault(true);
    Place(*c.Command1, 650, 300, 3255, 495);

    // Tab order: the eight fields, the density, the button, round again.
    QWidget *order[] = {c.txt1, c.txt2, c.txt3, c.txt4,  c.txt5,
                        c.txt6, c.txt7, c.txt8, c.comb1, c.Command1};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    QStyle *style = BoldTextStyle::Instance();
    form.setStyle(style);
    for (QWidget *child : form.findChildren<QWidget *>())
        child->setStyle(style);
}

happy::BannerControls BannerOf(const Frm51Controls &c) {
    return {c.pic2, c.lab100, c.lab200, c.lab300, c.tim1, c.tim2};
}

} // namespace ui
