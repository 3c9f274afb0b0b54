#pragma once
// The host's main window: the active drawing's model space, a File menu
// (new, close, save as DXF, print and PDF at 1:1, quit), zoom to extents, and
// a status bar with the cursor's drawing coordinates and the entity count. Hidden until a client
// sets Visible; closing it ends the program, as closing a CAD program does.
#include <QMainWindow>
#include <memory>

#include "cadhost/drawing.h"
#include "cadhost/plot.h"
#include "cadhost/view.h"

class QLabel;
class QAction;
class QPrinter;

namespace cadhost {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Host &host, QWidget *parent = nullptr);
    ~MainWindow() override;

    DrawingView *View() const { return view_; }
    QAction *NewAction() const { return new_; }
    QAction *CloseAction() const { return close_; }
    QAction *SaveAsAction() const { return saveAs_; }
    QAction *PrintAction() const { return print_; }
    QAction *ExportPdfAction() const { return exportPdf_; }
    QAction *QuitAction() const { return quit_; }

    // Saves the active drawing, reporting a failure in a message box.
    bool SaveActiveAs(const QString &path);
    // Writes the active drawing's pages at 1:1 with the last options chosen,
    // reporting a failure in a message box.
    bool ExportActivePdf(const QString &path);

    // The printer the print dialog sets up; it keeps its settings from one
    // print to the next. Made on first use: looking for printers takes time.
    QPrinter &Printer();

signals:
    void QuitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();
    void AskSaveAs();
    void AskPrint();
    void AskExportPdf();
    // The last choices, with the drawing's name and today's date.
    PlotOptions OptionsFor(const Drawing &drawing) const;
    // Asks for the options for the drawing with this serial; false when the
    // user cancels.
    bool ChoosePlotOptions(int serial, const QString &title);
    // The drawing a dialog was opened for, if it is still open once the
    // dialog returns (a client may close it meanwhile); else says so.
    Drawing *StillOpen(int serial);
    bool ExportPdf(const Drawing &drawing, const QString &path);

    Host &host_;
    DrawingView *view_;
    QLabel *cursor_;
    QLabel *count_;
    QAction *new_;
    QAction *close_;
    QAction *saveAs_;
    QAction *print_;
    QAction *exportPdf_;
    QAction *quit_;
    QAction *extents_;
    PlotOptions plotOptions_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace cadhost
