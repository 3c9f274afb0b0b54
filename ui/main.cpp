// banjin: opens the window frm51; closing it ends the program. The only
// options are the ones every installed program answers: --help, --version.
#include <QApplication>
#include <QCommandLineParser>

#include "banjin_version.h"
#include "ui/controls.h"
#include "ui/frm51.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("banjin"));
    QApplication::setApplicationVersion(QStringLiteral(BANJIN_VERSION));
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Flat pattern, area and weight of an eccentric round-to-rectangular "
                       "transition, drawn in the CAD program"));
    options.addHelpOption();
    options.addVersionOption();
    options.process(app);
    ui::InstallFonts();
    frm51 form;
    form.show();
    return app.exec();
}
