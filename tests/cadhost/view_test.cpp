// The host's window in process, offscreen: the view keeps each new polyline
// in sight, pans and zooms as the user expects, and the status bar and File
// menu do what they say.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "cadhost/mainwindow.h"

namespace {

using cadhost::Drawing;
using cadhost::DrawingView;

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        host.NewDrawing();
        window = std::make_unique<cadhost::MainWindow>(host);
        window->resize(900, 700);
        host.SetVisible(true);
        QApplication::processEvents();
        view = window->View();
        ASSERT_GT(view->width(), 100);
    }
    Drawing &Active() { return *host.Active(); }
    void Add(std::vector<double> v) {
        host.AddPolyline(Active(), Active().modelSpace, std::move(v));
    }
    bool AllInView(const std::vector<double> &v) const {
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
            const QPointF s = view->ToScreen(QPointF(v[i], v[i + 1]));
            if (s.x() < 0 || s.y() < 0 || s.x() > view->width() || s.y() > view->height())
                return false;
        }
        return true;
    }
    QString Label(const char *name) const { return window->findChild<QLabel *>(name)->text(); }
    void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }

    cadhost::Host host;
    std::unique_ptr<cadhost::MainWindow> window;
    DrawingView *view = nullptr;
};

TEST_F(Window, ShowsWhileVisible) {
    EXPECT_TRUE(window->isVisible());
    host.SetVisible(false);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Window, EachNewPolylineIsBroughtIntoView) {
    const std::vector<double> far = {1e6, 1e6, 1e6 + 600, 1e6 + 5, 1e6 + 300, 1e6 + 900, 1e6, 1e6};
    Add(far);
    EXPECT_TRUE(AllInView(far));
    // The user wanders off; the next polyline, elsewhere and much smaller,
    // is in sight again together with the first.
    view->ZoomAbout(QPointF(10, 10), 40);
    view->Pan(QPointF(5000, -3000));
    const std::vector<double> small = {-20, -20, -19.5, -20, -19.5, -19.5};
    Add(small);
    EXPECT_TRUE(AllInView(far));
    EXPECT_TRUE(AllInView(small));
    // Zoom to extents from the menu does the same after wandering.
    view->Pan(QPointF(-9000, 0));
    EXPECT_FALSE(AllInView(far));
    view->ZoomExtents();
    EXPECT_TRUE(AllInView(far));
}

// An abandoned call's polyline taken out again: count, extents and view as
// they were before it came.
TEST_F(Window, ARemovedPolylineLeavesTheWindowAsBefore) {
    Add({0, 0, 1000, 0, 1000, 800, 0, 0});
    const double scale = view->Scale();
    const QPointF origin = view->ToScreen(QPointF(0, 0));
    const int id = host.AddPolyline(Active(), Active().modelSpace, {5e5, 5e5, 5e5 + 1, 5e5});
    EXPECT_EQ(Label("entityCount"), QStringLiteral("对象数：2"));

    host.RemovePolyline(Active(), Active().modelSpace, id);
    EXPECT_EQ(Label("entityCount"), QStringLiteral("对象数：1"));
    ASSERT_TRUE(Extents(Active().modelSpace).has_value());
    EXPECT_EQ(Extents(Active().modelSpace)->maxX, 1000);
    EXPECT_EQ(view->Scale(), scale);
    EXPECT_EQ(view->ToScreen(QPointF(0, 0)), origin);
    // Its id is not given out again.
    EXPECT_GT(host.AddPolyline(Active(), Active().modelSpace, {0, 0, 1, 1}), id);
}

TEST_F(Window, ADegenerateOutlineStillShows) {
    // A horizontal line and a single repeated point have no area to fit.
    const std::vector<double> flat = {5, 7, 905, 7};
    Add(flat);
    EXPECT_TRUE(AllInView(flat));
    host.Close(Active());
    host.NewDrawing();
    const std::vector<double> dot = {3, 4, 3, 4};
    Add(dot);
    EXPECT_TRUE(AllInView(dot));
}

TEST_F(Window, WheelZoomsAboutTheCursor) {
    Add({0, 0, 1000, 0, 1000, 800, 0, 0});
    const QPointF cursor(200, 150);
    const QPointF before = view->ToModel(cursor);
    const double scale = view->Scale();
    QWheelEvent wheel(cursor, view->mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_DOUBLE_EQ(view->Scale(), scale * 1.25 * 1.25);
    const QPointF after = view->ToModel(cursor);
    EXPECT_NEAR(after.x(), before.x(), 1e-9 * 1000);
    EXPECT_NEAR(after.y(), before.y(), 1e-9 * 1000);
}

TEST_F(Window, DraggingMovesTheDrawingWithTheMouse) {
    Add({0, 0, 1000, 0, 1000, 800, 0, 0});
    const QPointF from(100, 100), to(180, 60);
    const QPointF grabbed = view->ToModel(from);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const QPointF now = view->ToScreen(grabbed);
    EXPECT_NEAR(now.x(), to.x(), 1e-6);
    EXPECT_NEAR(now.y(), to.y(), 1e-6);
}

TEST_F(Window, StatusBarShowsTheCursorInDrawingUnitsAndTheEntityCount) {
    EXPECT_EQ(Label("entityCount"), QStringLiteral("对象数：0"));
    Add({0, 0, 1000, 0, 1000, 800, 0, 0});
    Add({0, 0, 10, 10});
    EXPECT_EQ(Label("entityCount"), QStringLiteral("对象数：2"));

    const QPointF at(300, 200);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    const QPointF model = view->ToModel(at);
    EXPECT_EQ(
        Label("cursorPosition"),
        QStringLiteral("X = %1    Y = %2").arg(model.x(), 0, 'f', 4).arg(model.y(), 0, 'f', 4));
    // y grows upwards, as on a drawing.
    EXPECT_GT(view->ToModel(QPointF(300, 100)).y(), model.y());
}

TEST_F(Window, FileMenuClosesOpensAndSavesDrawings) {
    Add({0, 0, 1, 1});
    window->CloseAction()->trigger();
    EXPECT_EQ(host.Active(), nullptr);
    EXPECT_EQ(view->CurrentDrawing(), nullptr);
    EXPECT_FALSE(window->CloseAction()->isEnabled());
    EXPECT_FALSE(window->SaveAsAction()->isEnabled());
    EXPECT_EQ(Label("entityCount"), QStringLiteral("没有活动的图形"));

    window->NewAction()->trigger();
    ASSERT_NE(host.Active(), nullptr);
    EXPECT_EQ(host.Active()->name, QStringLiteral("Drawing2.dwg"));
    EXPECT_EQ(view->CurrentDrawing(), host.Active());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Drawing2.dwg")));
    EXPECT_TRUE(window->SaveAsAction()->isEnabled());

    QTemporaryDir dir;
    Add({0, 0, 2, 2});
    ASSERT_TRUE(window->SaveActiveAs(dir.filePath(QStringLiteral("d.dxf"))));
    QFile saved(dir.filePath(QStringLiteral("d.dxf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("AC1015"));
    EXPECT_TRUE(text.contains("LWPOLYLINE"));
}

// The keys the menus show and the user's guide gives, whatever the
// platform theme would have chosen.
TEST_F(Window, EachMenuCommandHasItsDocumentedKey) {
    const struct {
        const char *action;
        const char *key;
    } cases[] = {{"fileNew", "Ctrl+N"},
                 {"fileClose", "Ctrl+W"},
                 {"fileSaveAs", "Ctrl+Shift+S"},
                 {"fileQuit", "Ctrl+Q"},
                 {"viewExtents", "Home"}};
    for (const auto &c : cases) {
        const QAction *action = window->findChild<QAction *>(QLatin1String(c.action));
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText).toStdString(), c.key)
            << c.action;
    }
}

TEST_F(Window, QuitAndClosingTheWindowAskToEndTheProgram) {
    int asked = 0;
    QObject::connect(window.get(), &cadhost::MainWindow::QuitRequested, [&] { ++asked; });
    window->QuitAction()->trigger();
    EXPECT_EQ(asked, 1);
    window->close();
    EXPECT_EQ(asked, 2);
}

} // namespace
