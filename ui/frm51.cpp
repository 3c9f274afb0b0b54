#include "ui/frm51.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <limits>

#include "cad/dwg.h"
#include "cad/outline.h"
#include "engine/calculate.h"
#include "ui/happy.h"
#include "ui/results.h"

// Outside any namespace: the resource's initialiser is a global function.
static void LoadDiagramResource() { Q_INIT_RESOURCE(diagram); }

using ui::Label;
using ui::ToPixels;

namespace {

const QColor Entry(255, 224, 192);   // the fields' and the banner box's background
const QColor Caption(0, 64, 0);      // caption and field text
const QColor ButtonFace(255, 192, 128);
constexpr double Song = 10.5;        // points
constexpr int PictureWidth = 323;    // the diagram, in pixels at 96 dpi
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

} // namespace

frm51::frm51(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frm51"));
    setWindowTitle(QStringLiteral(" 钣金展开"));
    // A fixed dialog border with the close box only, and no taskbar button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose);
    setFont(ui::SongFont(Song));
    const QSize client(ToPixels(9780, *this), ToPixels(6600, *this));
    setGeometry(QRect(QPoint(ToPixels(1320, *this), ToPixels(1335, *this)), client));
    setFixedSize(client);

    fe1 = ui::MakeFrame(QStringLiteral("fe1"), this, 0, 0, 9780, 6600);
    fe2 = ui::MakeFrame(QStringLiteral("fe2"), fe1, 100, 120, 5000, 6380);
    Picture1 = new ui::PictureBox(QStringLiteral("Picture1"), fe2, 50, 200, 4905, 5940);
    Picture1->SetPicture(Diagram(*this));

    fe3 = ui::MakeFrame(QStringLiteral("fe3"), fe1, 5180, 120, 4500, 4070);
    const auto caption = [this](const char *name, float top, float width, float height, const QString &text) {
        auto *label = new Label(QString::fromLatin1(name), fe3, 120, top, width, height, text, Song,
                                Label::Back::Opaque);
        label->SetForeColor(Caption);
        return label;
    };
    LAB[0] = caption("LAB(0)", 210, 2025, 225, QStringLiteral("方端里皮长 a:(mm)"));
    txt1 = TextBox("txt1", 165, QStringLiteral(" "));
    Label2 = caption("Label2", 621, 2025, 225, QStringLiteral("方端里皮宽 b:(mm)"));
    txt2 = TextBox("txt2", 576, QStringLiteral(" "));
    LAB[1] = caption("LAB(1)", 1032, 2025, 225, QStringLiteral("圆端中径 φD:(mm)"));
    txt3 = TextBox("txt3", 987, QStringLiteral(" "));
    LAB[2] = caption("LAB(2)", 1443, 2295, 435, QStringLiteral("圆端中径点至方端里皮点间垂直距离 H:(mm)"));
    LAB[2]->setWordWrap(true);
    txt4 = TextBox("txt4", 1503, QStringLiteral(" "));
    Label3 = caption("Label3", 2064, 2025, 225, QStringLiteral("长边偏心 fa:(mm)"));
    txt5 = TextBox("txt5", 2019, QStringLiteral("0"));
    Label4 = caption("Label4", 2475, 2025, 225, QStringLiteral("宽边偏心 fb:(mm)"));
    txt6 = TextBox("txt6", 2430, QStringLiteral("0"));
    LAB[3] = caption("LAB(3)", 2886, 2025, 225, QStringLiteral("圆周等分数 m:(mm)"));
    txt7 = TextBox("txt7", 2841, QStringLiteral("12"));
    Label1 = caption("Label1", 3300, 2025, 225, QStringLiteral("板    厚 t:(mm)"));
    txt8 = TextBox("txt8", 3255, QStringLiteral(" "));
    // The unit's superscript 3 (Label6) stands over the blank in "(t/m )".
    Label5 = new Label(QStringLiteral("Label5"), fe3, 120, 3714, 2300, 225, QStringLiteral("材质密度 ρ:(t/m )"), Song,
                       Label::Back::Transparent);
    Label5->SetForeColor(Caption);
    Label6 = new Label(QStringLiteral("Label6"), fe3, 2000, 3700, 135, 135, QStringLiteral("3"), 9,
                       Label::Back::Transparent);
    Label6->SetForeColor(Caption);

    comb1 = new QComboBox(fe3);
    comb1->setObjectName(QStringLiteral("comb1"));
    comb1->setEditable(true);
    // The list stays as it is: nothing typed is added, and typing is not
    // completed from the list (the text read is what was typed).
    comb1->setInsertPolicy(QComboBox::NoInsert);
    comb1->setCompleter(nullptr);
    comb1->addItems({QStringLiteral("7.8"), QStringLiteral("7.85"), QStringLiteral("7.9"), QStringLiteral("8.3"),
                     QStringLiteral("8.4"), QStringLiteral("8.7"), QStringLiteral("8.85"), QStringLiteral("8.9")});
    comb1->setEditText(QStringLiteral("7.85"));
    comb1->setFont(ui::SongFont(Song));
    Paint(*comb1, QPalette::Base, Entry);
    comb1->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    Place(*comb1, 2520, 3661, 1815, 330);

    fe5 = ui::MakeFrame(QStringLiteral("fe5"), fe1, 5180, 4178, 4500, 1320);
    pic2 = new ui::PictureBox(QStringLiteral("pic2"), fe5, 68, 170, 4343, 1080);
    pic2->setAutoFillBackground(true);
    Paint(*pic2, QPalette::Window, Entry);
    lab100 = new Label(QStringLiteral("lab100"), pic2, 0, 45, 1890, 300, QStringLiteral("开发：钣金展开项目组"), 15,
                       Label::Back::Transparent, true);
    lab200 = new Label(QStringLiteral("lab200"), pic2, 45, 500, 2010, 240, QStringLiteral("MT：见项目主页"), 12,
                       Label::Back::Transparent, true);
    lab200->SetForeColor(QColor(0, 0, 64));
    lab300 = new Label(QStringLiteral("lab300"), pic2, 45, 720, 2685, 240, QStringLiteral("Email：见项目主页"), 12,
                       Label::Back::Transparent, true);
    lab300->SetForeColor(QColor(0, 0, 64));
    lab500 = new Label(QStringLiteral("lab500"), pic2, 2040, 240, 615, 255, QStringLiteral(" "), Song,
                       Label::Back::Transparent);
    lab500->SetForeColor(Caption);
    lab600 = new Label(QStringLiteral("lab600"), pic2, 2640, 600, 495, 255, QStringLiteral(" "), Song,
                       Label::Back::Transparent);
    lab600->SetForeColor(Caption);
    tim1 = new QTimer(pic2);
    tim1->setObjectName(QStringLiteral("tim1"));
    tim1->setInterval(100);
    tim2 = new QTimer(pic2);
    tim2->setObjectName(QStringLiteral("tim2"));
    tim2->setInterval(300);

    fe4 = ui::MakeFrame(QStringLiteral("fe4"), fe1, 5180, 5490, 4500, 1000);
    Command1 = new QPushButton(QStringLiteral("计    算"), fe4);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setFont(ui::SongFont(14.25));
    Paint(*Command1, QPalette::Button, ButtonFace);
    // Not a default button: Enter in a field does not press it. Once it has
    // the focus, Enter and Space press it, as on the desktop it came from.
    Command1->setDefault(false);
    Command1->setAutoDefault(true);
    Place(*Command1, 650, 300, 3255, 495);

    // Tab order: the eight fields, the density, the button, round again.
    QWidget *order[] = {txt1, txt2, txt3, txt4, txt5, txt6, txt7, txt8, comb1, Command1};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    QStyle *style = ui::BoldTextStyle::Instance();
    setStyle(style);
    for (QWidget *child : findChildren<QWidget *>()) child->setStyle(style);

    txt7->installEventFilter(this);
    Command1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(tim1, &QTimer::timeout, this, [this] { tim1_Timer(); });
    connect(tim2, &QTimer::timeout, this, [this] { tim2_Timer(); });
    txt1->setFocus();

    // Both timers are enabled from the start; Load then places the lines.
    tim1->start();
    tim2->start();
    Form_Load();
}

frm51::~frm51() = default;

QLineEdit *frm51::TextBox(const char *name, float top, const QString &text) {
    auto *box = new QLineEdit(text, fe3);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(ui::SongFont(Song));
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setAlignment(Qt::AlignLeft);
    Paint(*box, QPalette::Base, Entry);
    Paint(*box, QPalette::Text, Caption);
    Place(*box, 2520, top, 1815, 315);
    return box;
}

QWidget *frm51::Control(calculate::Field field) const {
    switch (field) {
    case calculate::Field::txt1: return txt1;
    case calculate::Field::txt2: return txt2;
    case calculate::Field::txt3: return txt3;
    case calculate::Field::txt4: return txt4;
    case calculate::Field::txt5: return txt5;
    case calculate::Field::txt6: return txt6;
    case calculate::Field::txt7: return txt7;
    case calculate::Field::txt8: return txt8;
    case calculate::Field::comb1: return comb1;
    }
    return nullptr;
}

std::string frm51::FieldText(calculate::Field field) {
    if (field == calculate::Field::comb1) return comb1->currentText().toStdString();
    return static_cast<QLineEdit *>(Control(field))->text().toStdString();
}

void frm51::SetFieldText(calculate::Field field, std::string_view text) {
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (field == calculate::Field::comb1)
        comb1->setEditText(value);
    else
        static_cast<QLineEdit *>(Control(field))->setText(value);
}

void frm51::SetFocus(calculate::Field field) { Control(field)->setFocus(Qt::OtherFocusReason); }

void frm51::ShowResults(std::string_view areaLine, std::string_view weightLine) {
    results::ShowResults(*this, areaLine, weightLine);
}

void frm51::DrawPattern(const unfold::FlatPattern &pattern, std::int16_t m) {
    auto v = outline::OutlineVertices(pattern, m);
    dwg::DrawPolyline(v);
}

void frm51::Form_Load() { happy::PlaceLines(*this); }
void frm51::Command1_Click() { calculate::Calculate(*this); }
void frm51::txt7_LostFocus() { calculate::CheckDivisions(*this); }
void frm51::tim1_Timer() { happy::ScrollTick(*this); }
void frm51::tim2_Timer() { happy::ColourTick(*this); }

bool frm51::eventFilter(QObject *watched, QEvent *event) {
    if (watched == txt7 && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window counts: not the
        // window losing activation, not a message box or a popup menu taking
        // the keyboard.
        QWidget *next = QApplication::focusWidget();
        if (next && next != txt7 && next->window() == this) {
            const bool pressing =
                next == Command1 && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason;
            txt7_LostFocus();
            // CheckDivisions answered with a message and took the focus back:
            // its box swallowed the rest of the click, so the press runs on
            // the text it left.
            if (pressing && focusWidget() != Command1) {
                dropPress_ = true;
                QMetaObject::invokeMethod(this, [this] { Command1_Click(); }, Qt::QueuedConnection);
            }
        }
    } else if (watched == Command1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            dropRelease_ = dropPress_;
            if (dropPress_) {
                dropPress_ = false;
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dropRelease_) {
                dropRelease_ = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
