#include "cadhost/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>

#include "cadhost/dxf.h"
#include "cadhost/pages.h"
#include "cadhost/plotdialog.h"

namespace cadhost {

MainWindow::MainWindow(Host &host, QWidget *parent) : QMainWindow(parent), host_(host) {
    setObjectName(QStringLiteral("cadhost"));
    view_ = new DrawingView(host_, this);
    setCentralWidget(view_);
    resize(1000, 720);

    // The keys are spelt out: the standard ones depend on the platform theme
    // (offscreen and openbox have no Save As or Quit key, offscreen puts
    // Ctrl+F4 before Ctrl+W), and these are the ones the menu promises.
    QMenu *file = menuBar()->addMenu(tr("文件(&F)"));
    new_ = file->addAction(tr("新建图形(&N)"), QKeySequence(Qt::CTRL | Qt::Key_N), this,
                           [this] { host_.NewDrawing(); });
    close_ = file->addAction(tr("关闭图形(&C)"), QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] {
        if (Drawing *d = host_.Active()) host_.Close(*d);
    });
    saveAs_ = file->addAction(tr("另存为 DXF(&A)…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                              this, [this] { AskSaveAs(); });
    file->addSeparator();
    print_ = file->addAction(tr("打印(&P)…"), QKeySequence(Qt::CTRL | Qt::Key_P), this,
                             [this] { AskPrint(); });
    exportPdf_ = file->addAction(tr("输出 PDF (1:1)(&D)…"), this, [this] { AskExportPdf(); });
    file->addSeparator();
    quit_ = file->addAction(tr("退出(&X)"), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                            [this] { emit QuitRequested(); });
    new_->setObjectName(QStringLiteral("fileNew"));
    close_->setObjectName(QStringLiteral("fileClose"));
    saveAs_->setObjectName(QStringLiteral("fileSaveAs"));
    print_->setObjectName(QStringLiteral("filePrint"));
    exportPdf_->setObjectName(QStringLiteral("fileExportPdf"));
    quit_->setObjectName(QStringLiteral("fileQuit"));

    QMenu *viewMenu = menuBar()->addMenu(tr("视图(&V)"));
    extents_ = viewMenu->addAction(tr("范围缩放(&E)"), QKeySequence(Qt::Key_Home), view_,
                                   &DrawingView::ZoomExtents);
    extents_->setObjectName(QStringLiteral("viewExtents"));

    cursor_ = new QLabel(this);
    cursor_->setObjectName(QStringLiteral("cursorPosition"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("entityCount"));
    statusBar()->addWidget(cursor_, 1);
    statusBar()->addPermanentWidget(count_);

    connect(view_, &DrawingView::CursorMoved, this, [this](QPointF p) {
        cursor_->setText(
            QStringLiteral("X = %1    Y = %2").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4));
    });
    connect(&host_, &Host::DrawingsChanged, this, [this] {
        view_->SetDrawing(host_.Active());
        Refresh();
    });
    connect(&host_, &Host::EntityAdded, this, [this](Drawing *d, Block *b, int) {
        if (d != host_.Active() || b != &d->modelSpace) return;
        view_->ZoomExtents();
        Refresh();
    });
    // Deleted, moved, closed, undone: the kept picture is stale, the view stays.
    connect(&host_, &Host::EntitiesChanged, this, [this](Drawing *d, Block *b) {
        if (d != host_.Active() || b != &d->modelSpace) return;
        view_->EntitiesRemoved();
        Refresh();
    });
    connect(&host_, &Host::ZoomExtentsRequested, view_, &DrawingView::ZoomExtents);
    connect(&host_, &Host::VisibleChanged, this, [this](bool visible) {
        if (visible) {
            show();
            raise();
            activateWindow();
        } else {
            hide();
        }
    });
    view_->SetDrawing(host_.Active());
    Refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::Refresh() {
    const Drawing *d = host_.Active();
    // Once saved, the file's name, as an editor shows the file it edits; the
    // bus keeps calling the drawing by its own name.
    const QString title = !d                     ? QString()
                          : d->savedAs.isEmpty() ? d->name
                                                 : QFileInfo(d->savedAs).fileName();
    setWindowTitle(d ? QStringLiteral("cadhost - %1").arg(title) : QStringLiteral("cadhost"));
    count_->setText(d ? tr("对象数：%1").arg(d->modelSpace.entities.size()) : tr("没有活动的图形"));
    close_->setEnabled(d != nullptr);
    saveAs_->setEnabled(d != nullptr);
    print_->setEnabled(d != nullptr);
    exportPdf_->setEnabled(d != nullptr);
}

bool MainWindow::SaveActiveAs(const QString &path) {
    Drawing *d = host_.Active();
    if (!d) return false;
    const QString why = SaveDxf(*d, path);
    if (why.isEmpty()) {
        d->savedAs = path;
        Refresh();
        return true;
    }
    QMessageBox::warning(this, windowTitle(), tr("无法保存到“%1”：%2").arg(path, why));
    return false;
}

void MainWindow::AskSaveAs() {
    const Drawing *d = host_.Active();
    if (!d) return;
    QString suggested = d->name;
    suggested.replace(QStringLiteral(".dwg"), QStringLiteral(".dxf"));
    const QString path = QFileDialog::getSaveFileName(this, tr("另存为 DXF"), suggested,
                                                      tr("DXF 图形 (R2000) (*.dxf)"));
    if (!path.isEmpty()) SaveActiveAs(path);
}

QPrinter &MainWindow::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

PlotOptions MainWindow::OptionsFor(const Drawing &drawing) const {
    PlotOptions o = plotOptions_;
    o.name = drawing.name;
    o.date = QDate::currentDate();
    return o;
}

bool MainWindow::ChoosePlotOptions(int serial, const QString &title) {
    const Drawing *d = host_.Find(serial);
    if (!d) return false;
    PlotDialog dialog(
        [this, serial] {
            const Drawing *now = host_.Find(serial);
            return now ? PlotEntities(*now) : Entities{};
        },
        OptionsFor(*d), title, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    plotOptions_ = dialog.Options();
    return true;
}

Drawing *MainWindow::StillOpen(int serial) {
    Drawing *d = host_.Find(serial);
    if (!d) QMessageBox::warning(this, windowTitle(), tr("图形已关闭，没有输出"));
    return d;
}

bool MainWindow::ExportPdf(const Drawing &drawing, const QString &path) {
    const QString why = WritePdf(PlotEntities(drawing), OptionsFor(drawing), path);
    if (why.isEmpty()) return true;
    QMessageBox::warning(this, windowTitle(), tr("无法输出到“%1”：%2").arg(path, why));
    return false;
}

bool MainWindow::ExportActivePdf(const QString &path) {
    const Drawing *d = host_.Active();
    return d && ExportPdf(*d, path);
}

void MainWindow::AskExportPdf() {
    const Drawing *d = host_.Active();
    if (!d) return;
    const int serial = d->serial;
    QString suggested = d->name;
    suggested.replace(QStringLiteral(".dwg"), QStringLiteral(".pdf"));
    if (!ChoosePlotOptions(serial, tr("输出 PDF (1:1)"))) return;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("输出 PDF (1:1)"), suggested, tr("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) return;
    if (const Drawing *now = StillOpen(serial)) ExportPdf(*now, path);
}

void MainWindow::AskPrint() {
    const Drawing *d = host_.Active();
    if (!d) return;
    const int serial = d->serial;
    if (!ChoosePlotOptions(serial, tr("打印"))) return;
    d = StillOpen(serial);
    if (!d) return;
    QString why;
    const std::optional<Plan> plan = MakePlan(PlotEntities(*d), OptionsFor(*d), why);
    if (!plan) {
        QMessageBox::warning(this, windowTitle(), tr("无法打印：%1").arg(why));
        return;
    }
    // The dialog opens on the plan's paper and orientation; what the user
    // changes there is what gets printed.
    QPrinter &printer = Printer();
    SetUpPrinter(printer, *plan);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, plan->pages);
    if (dialog.exec() != QDialog::Accepted) return;
    d = StillOpen(serial);
    if (!d) return;
    why = PrintPlan(printer, PlotEntities(*d), OptionsFor(*d));
    if (!why.isEmpty()) QMessageBox::warning(this, windowTitle(), tr("无法打印：%1").arg(why));
}

void MainWindow::closeEvent(QCloseEvent *event) {
    event->ignore();
    emit QuitRequested();
}

} // namespace cadhost
