#pragma once
// The host's main window: the active drawing's model space, a File menu
// (new, close, save as DXF, quit), zoom to extents, and a status bar with the
// cursor's drawing coordinates and the entity count. Hidden until a client
// sets Visible; closing it ends the program, as closing a CAD program does.
#include <QMainWindow>

#include "cadhost/drawing.h"
#include "cadhost/view.h"

class QLabel;
class QAction;

namespace cadhost {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Host &host, QWidget *parent = nullptr);

    DrawingView *View() const { return view_; }
    QAction *NewAction() const { return new_; }
    QAction *CloseAction() const { return close_; }
    QAction *SaveAsAction() const { return saveAs_; }
    QAction *QuitAction() const { return quit_; }

    // Saves the active drawing, reporting a failure in a message box.
    bool SaveActiveAs(const QString &path);

signals:
    void QuitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();
    void AskSaveAs();

    Host &host_;
    DrawingView *view_;
    QLabel *cursor_;
    QLabel *count_;
    QAction *new_;
    QAction *close_;
    QAction *saveAs_;
    QAction *quit_;
    QAction *extents_;
};

} // namespace cadhost
