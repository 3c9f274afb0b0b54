// GoogleTest's main inside a QApplication on the offscreen platform, with
// "宋体" mapped before any widget, as banjin's main does.
#include <QApplication>
#include <gtest/gtest.h>

#include "ui/controls.h"

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::InstallFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
