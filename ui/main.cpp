// banjin: opens the window frm51; closing it ends the program.
#include <QApplication>

#include "ui/controls.h"
#include "ui/frm51.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ui::InstallFonts();
    frm51 form;
    form.show();
    return app.exec();
}
