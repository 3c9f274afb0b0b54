// A long SaveAs or ExportPdf holds up no other client: the real cadhost on a
// private bus with a drawing of four million vertices; while one client's
// write runs, another's calls are answered, and the first gets its reply once
// the file is whole, holding the drawing as it was when it asked.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "cad/dbus_automation.h"
#include "cadhost/files/dxfread.h"
#include "cadhost/model/drawing.h"
#include "cadhost/window/mainwindow.h"
#include "protocol/protocol.h"
#include "tests/cadhost/bus_here.h"
#include "tests/cadhost/ezdxf.h"
#include "tests/cadhost/state_files.h"
#include "tests/support/host_client.h"
#include "tests/support/host_fixture.h"

namespace {

using automation::dbus::AsObject;
using automation::dbus::Object;

QVariant Doubles(const std::vector<double> &v) {
    return QVariant::fromValue(QList<double>(v.begin(), v.end()));
}

class LongWrite : public testbus::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<double> big;
        for (std::size_t i = 0; i < cadhost::MaxVertices; ++i) {
            big.push_back(double(i) * 0.37 + 1.0 / 3.0);
            big.push_back(double(i % 1000) / 7.0);
        }
        const Object ms = testbus::ActiveModelSpace();
        for (int k = 0; k < 4; ++k)
            ms.Call("AddLightWeightPolyline", {Doubles(big)});
        raw = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("long write"));
        ASSERT_TRUE(raw.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("long write")); }

    // The call from a client of its own, not waited for.
    QDBusPendingCall Start(const QString &member, const QVariantList &args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(testbus::HostName(), QStringLiteral("/Documents/1"),
                                           QString::fromLatin1(protocol::Interface), member);
        m.setArguments(args);
        return raw.asyncCall(m, 240000);
    }
    // A call on the same connection, waited for: messages of one connection
    // reach the host in order, so when its reply comes the host has taken
    // the call started before it (and its snapshot), whatever another
    // client's messages do.
    void Behind() {
        QDBusMessage m = QDBusMessage::createMethodCall(
            testbus::HostName(), QStringLiteral("/Documents/1"),
            QString::fromLatin1(protocol::PropertiesInterface), QStringLiteral("Get"));
        m.setArguments({QString::fromLatin1(protocol::Interface), QStringLiteral("Name")});
        const QDBusMessage reply = raw.call(m, QDBus::Block, 20000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    static void Finish(QDBusPendingCall &call) {
        QElapsedTimer clock;
        clock.start();
        while (!call.isFinished() && clock.elapsed() < 240000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }
    QDBusConnection raw{QStringLiteral("")};
};

TEST_F(LongWrite, OtherCallsAreAnsweredWhileItRunsAndItsReplyComesWhenTheFileIsWhole) {
    const QString dxf = bus.Directory() + QStringLiteral("/big.dxf");
    const QString pdf = bus.Directory() + QStringLiteral("/big.pdf");
    const struct {
        const char *what;
        QString member;
        QVariantList args;
        QString file;
    } cases[] = {
        {"SaveAs", QStringLiteral("SaveAs"), {dxf}, dxf},
        {"ExportPdf", QStringLiteral("ExportPdf"), {pdf, QStringLiteral("A0")}, pdf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDBusPendingCall call = Start(c.member, c.args);
        Behind();
        // Another client meanwhile: answered while the write still runs.
        const Object ms = testbus::ActiveModelSpace();
        EXPECT_EQ(testbus::Count(ms), 4);
        ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 1, 1})});
        QCoreApplication::processEvents();
        EXPECT_FALSE(call.isFinished()) << "the other client waited for the write";
        Finish(call);
        ASSERT_TRUE(call.isFinished());
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
        EXPECT_TRUE(QFile::exists(c.file));
        // The add made meanwhile is there, and goes again for the next case.
        AsObject(ms.Call("Item", {4})).Call("Delete");
    }
    // The DXF holds the drawing as it was when SaveAs came: four outlines,
    // not the one added while it was written.
    QFile file(dxf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    cadhost::DxfContents back;
    ASSERT_EQ(cadhost::ReadDxf(file.readAll().toStdString(), back), QString());
    EXPECT_EQ(back.modelSpace.entities.size(), 4u);
}

// The window's own 保存 and 输出 PDF write as the bus's do: from a snapshot
// off the main thread, the status bar saying so; a client's call made as
// the write starts is answered while it runs, a second save meanwhile is
// refused, closing waits for the write, and the file holds the drawing as
// it was when the save began. Its window offscreen, its bus and dispatch in
// this process, the client on a thread and connection of its own.
TEST(WindowsLongWrite, TheBusIsAnsweredWhileItRunsAndTheFileIsTheSnapshot) {
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.Ok());
    cadhost::Host host;
    cadhost::Drawing &d = host.NewDrawing();
    std::vector<std::vector<double>> big(2);
    for (std::size_t i = 0; i < cadhost::MaxVertices; ++i)
        for (std::size_t k = 0; k < big.size(); ++k) {
            big[k].push_back(double(i) * 0.37 + 1.0 / 3.0 + double(k));
            big[k].push_back(double(i % 1000) / 7.0);
        }
    for (const auto &v : big)
        host.AddPolyline(d, d.modelSpace, v);
    cadhost::MainWindow window(host);
    window.resize(900, 700);
    host.SetVisible(true);
    QApplication::processEvents();
    testbus::ServedHere served(host);
    ASSERT_TRUE(served.Ok());
    QTemporaryDir dir;
    const QString dxf = dir.filePath(QStringLiteral("big.dxf"));
    const QString pdf = dir.filePath(QStringLiteral("big.pdf"));
    host.MarkSaved(d, dxf);
    host.AddPolyline(d, d.modelSpace, {0, 0, 5, 5});

    const auto *writing = window.statusBar()->findChild<QLabel *>(QStringLiteral("writing"));
    ASSERT_NE(writing, nullptr);
    bool ended = false;
    QObject::connect(&window, &cadhost::MainWindow::QuitRequested, [&] { ended = true; });
    {
        testbus::ReadElsewhere saved(bus.Address(), protocol::DocumentPath(d.serial),
                                     QStringLiteral("Saved"));
        saved.Go();
        window.SaveAction()->trigger();
        EXPECT_TRUE(window.Writing());
        EXPECT_TRUE(writing->isVisible());
        EXPECT_TRUE(writing->text().contains(dxf)) << writing->text().toStdString();
        // Answered while the file is written: the drawing not yet saved.
        ASSERT_TRUE(teststate::WaitUntil([&] { return saved.Done(); }));
        EXPECT_EQ(saved.Value(), 0) << "the call waited for the write";
        EXPECT_TRUE(window.Writing());
        // A second save meanwhile is refused, and says why.
        QString refusal;
        QTimer::singleShot(0, &window, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refusal = box->text();
                box->reject();
            }
        });
        window.SaveAction()->trigger();
        EXPECT_TRUE(refusal.contains(QStringLiteral("正在写入"))) << refusal.toStdString();
        // A change made while it is written is not in the file, and leaves
        // the drawing unsaved.
        host.AddPolyline(d, d.modelSpace, {9, 9, 7, 7});
        // Closing waits for the write; with the change made meanwhile, the
        // question comes, and 取消 keeps the window.
        window.SetAsker(
            [](const cadhost::Drawing &) { return cadhost::MainWindow::Answer::Cancel; });
        window.close();
        EXPECT_FALSE(window.Writing());
        EXPECT_FALSE(ended);
    }
    EXPECT_FALSE(writing->isVisible());
    EXPECT_TRUE(d.Modified());
    const testezdxf::Reading r = testezdxf::Read(dxf);
    ASSERT_TRUE(testezdxf::Clean(r));
    ASSERT_EQ(r.model.size(), 3u);
    EXPECT_TRUE(testbus::BitEqual(r.model[0], big[0]));
    EXPECT_TRUE(testbus::BitEqual(r.model[1], big[1]));
    EXPECT_TRUE(testbus::BitEqual(r.model[2], {0, 0, 5, 5}));

    // 输出 PDF: the client's call is answered before the file is whole.
    testbus::ReadElsewhere count(bus.Address(), protocol::DocumentsPath(), QStringLiteral("Count"));
    count.Go();
    ASSERT_TRUE(window.ExportActivePdf(pdf));
    const auto whole = std::chrono::steady_clock::now();
    ASSERT_TRUE(teststate::WaitUntil([&] { return count.Done(); }));
    EXPECT_EQ(count.Value(), 1);
    EXPECT_LT(count.At(), whole) << "the call waited for the write";
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(240000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:"));
}

} // namespace
