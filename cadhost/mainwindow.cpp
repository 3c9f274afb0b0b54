#include "cadhost/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

#include "cadhost/dxf.h"

namespace cadhost {

MainWindow::MainWindow(Host &host, QWidget *parent) : QMainWindow(parent), host_(host) {
    setObjectName(QStringLiteral("cadhost"));
    view_ = new DrawingView(this);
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
    quit_ = file->addAction(tr("退出(&X)"), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                            [this] { emit QuitRequested(); });
    new_->setObjectName(QStringLiteral("fileNew"));
    close_->setObjectName(QStringLiteral("fileClose"));
    saveAs_->setObjectName(QStringLiteral("fileSaveAs"));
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

void MainWindow::Refresh() {
    const Drawing *d = host_.Active();
    setWindowTitle(d ? QStringLiteral("cadhost - %1").arg(d->name) : QStringLiteral("cadhost"));
    count_->setText(d ? tr("对象数：%1").arg(d->modelSpace.entities.size()) : tr("没有活动的图形"));
    close_->setEnabled(d != nullptr);
    saveAs_->setEnabled(d != nullptr);
}

bool MainWindow::SaveActiveAs(const QString &path) {
    const Drawing *d = host_.Active();
    if (!d) return false;
    const QString why = SaveDxf(*d, path);
    if (why.isEmpty()) return true;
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

void MainWindow::closeEvent(QCloseEvent *event) {
    event->ignore();
    emit QuitRequested();
}

} // namespace cadhost
