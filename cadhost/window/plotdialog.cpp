#include "cadhost/window/plotdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace cadhost {

namespace {

constexpr double DefaultRoll = 914; // 36 in, the commonest plotter roll

QDoubleSpinBox *MmBox(QWidget *parent, double low, double high, double value) {
    auto *box = new QDoubleSpinBox(parent);
    // "." whatever the locale, as everywhere in these programs.
    box->setLocale(QLocale::c());
    box->setRange(low, high);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

} // namespace

PlotDialog::PlotDialog(std::function<Entities()> entities, const PlotOptions &options,
                       const QString &title, const QString &scope, QWidget *parent)
    : QDialog(parent), entities_(std::move(entities)), base_(options) {
    setObjectName(QStringLiteral("plotDialog"));
    setWindowTitle(title);

    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("paper"));
    for (const QString &name : SheetNames())
        paper_->addItem(name, name);
    paper_->addItem(QStringLiteral("卷筒纸"), QStringLiteral("roll"));
    rollWidth_ = MmBox(this, MinRollWidth, MaxRollWidth,
                       options.paper.Roll() ? options.paper.width : DefaultRoll);
    rollWidth_->setObjectName(QStringLiteral("rollWidth"));
    paper_->setCurrentIndex(
        paper_->findData(options.paper.Roll() ? QStringLiteral("roll") : options.paper.name));

    orientation_ = new QComboBox(this);
    orientation_->setObjectName(QStringLiteral("orientation"));
    orientation_->addItem(QStringLiteral("自动（页数较少者）"), int(Orientation::Auto));
    orientation_->addItem(QStringLiteral("纵向"), int(Orientation::Portrait));
    orientation_->addItem(QStringLiteral("横向"), int(Orientation::Landscape));
    orientation_->setCurrentIndex(orientation_->findData(int(options.orientation)));

    overlap_ = MmBox(this, 0, MaxOverlap, options.overlap);
    overlap_->setObjectName(QStringLiteral("overlap"));

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("纸张(&P)："), paper_);
    form->addRow(QStringLiteral("卷筒宽度(&W)："), rollWidth_);
    form->addRow(QStringLiteral("方向(&O)："), orientation_);
    form->addRow(QStringLiteral("重叠(&L)："), overlap_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("按 1:1 输出，纸张不够大时分块，并带拼接标记和 100 mm 检查方框或检查线段。"),
        this));
    if (!scope.isEmpty()) {
        auto *what = new QLabel(scope, this);
        what->setObjectName(QStringLiteral("scope"));
        layout->addWidget(what);
    }
    layout->addLayout(form);
    layout->addWidget(summary_);
    layout->addWidget(buttons);

    connect(paper_, &QComboBox::currentIndexChanged, this, &PlotDialog::Update);
    connect(orientation_, &QComboBox::currentIndexChanged, this, &PlotDialog::Update);
    connect(rollWidth_, &QDoubleSpinBox::valueChanged, this, &PlotDialog::Update);
    connect(overlap_, &QDoubleSpinBox::valueChanged, this, &PlotDialog::Update);
    Update();
}

PlotOptions PlotDialog::Options() const {
    PlotOptions o = base_;
    const QString paper = paper_->currentData().toString();
    o.paper = *PaperByName(paper == QLatin1String("roll")
                               ? QStringLiteral("roll:%1").arg(rollWidth_->value(), 0, 'g', 6)
                               : paper);
    o.orientation = Orientation(orientation_->currentData().toInt());
    o.overlap = overlap_->value();
    return o;
}

void PlotDialog::Update() {
    rollWidth_->setEnabled(paper_->currentData().toString() == QLatin1String("roll"));
    QString why;
    const std::optional<Plan> plan = MakePlan(entities_(), Options(), why);
    ok_->setEnabled(plan.has_value());
    if (!plan) {
        summary_->setText(QStringLiteral("无法输出：%1").arg(why));
        return;
    }
    const QSizeF page = plan->page;
    // A drawing on one sheet is that page alone, with its title block.
    const QString pages = plan->overviewPage ? QStringLiteral("共 %1 页（总览 1 页，分块 %2 页）")
                                                   .arg(plan->pages)
                                                   .arg(plan->PrintedTiles())
                                             : QStringLiteral("共 1 页（不分块，标题栏在此页上）");
    summary_->setText(QStringLiteral("%1，%2（%3 × %4 mm）：分块 %5 × %6，%7")
                          .arg(PaperTitle(plan->options.paper),
                               plan->orientation == Orientation::Portrait ? QStringLiteral("纵向")
                                                                          : QStringLiteral("横向"))
                          .arg(page.width(), 0, 'f', 1)
                          .arg(page.height(), 0, 'f', 1)
                          .arg(plan->columns)
                          .arg(plan->rows)
                          .arg(pages));
}

} // namespace cadhost
