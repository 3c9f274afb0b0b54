// The cadhost process as a client sees it: its object model, its answers to
// bad calls, its life on the bus, and the DXF it saves, read by ezdxf.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "cad/automation.h"
#include "cadhost/drawing.h"
#include "protocol/protocol.h"
#include "tests/support/host_client.h"
#include "tests/support/host_fixture.h"
#include "tests/support/private_bus.h"

namespace {

using automation::AsObject;
using automation::AutomationError;
using automation::Object;
using testbus::PrivateBus;

QVariant Doubles(std::vector<double> v) {
    return QVariant::fromValue(QList<double>(v.begin(), v.end()));
}

class Host : public testbus::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        app = testbus::App();
    }
    Object Document() const { return AsObject(app.Get("ActiveDocument")); }
    Object ModelSpace() const { return AsObject(Document().Get("ModelSpace")); }
    Object PaperSpace() const { return AsObject(Document().Get("PaperSpace")); }

    Object app;
};

TEST_F(Host, StartsHiddenWithOneEmptyDrawingActive) {
    EXPECT_FALSE(app.Get("Visible").toBool());
    EXPECT_EQ(app.Get("Name").toString(), QStringLiteral("cadhost"));
    const Object documents = AsObject(app.Get("Documents"));
    EXPECT_EQ(documents.Get("Count").toInt(), 1);
    EXPECT_EQ(AsObject(documents.Call("Item", {0})), Document());
    EXPECT_EQ(Document().Get("Name").toString(), QStringLiteral("Drawing1.dwg"));
    EXPECT_EQ(testbus::Count(ModelSpace()), 0);
    EXPECT_EQ(testbus::Count(PaperSpace()), 0);
    EXPECT_EQ(ModelSpace().Get("Name").toString(), QStringLiteral("*Model_Space"));
}

TEST_F(Host, VisibleShowsAndHidesTheWindow) {
    app.Put("Visible", true);
    EXPECT_TRUE(app.Get("Visible").toBool());
    app.Put("Visible", false);
    EXPECT_FALSE(app.Get("Visible").toBool());
}

TEST(HostStartedByAUser, ShowsItsWindowAtOnce) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Ok());
    ASSERT_NE(bus.StartHost({}), 0);
    EXPECT_TRUE(testbus::App().Get("Visible").toBool());
}

TEST_F(Host, EachPolylineKeepsItsValuesToTheLastBit) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    const std::vector<std::vector<double>> lists = {
        {0.0, -0.0, 0.1, 1.0 / 3.0},
        {tiny, -tiny, big, -big, std::nextafter(1.0, 2.0), 3.14159265358979},
        {1e-300, 1e300, -559.0169943749474, 1027.9135},
    };
    const Object ms = ModelSpace();
    std::vector<Object> entities;
    for (const auto &v : lists)
        entities.push_back(AsObject(ms.Call("AddLightWeightPolyline", {Doubles(v)})));
    ASSERT_EQ(testbus::Count(ms), int(lists.size()));
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_TRUE(testbus::BitEqual(testbus::Coordinates(entities[i]), lists[i])) << i;
        EXPECT_EQ(AsObject(ms.Call("Item", {int(i)})), entities[i]);
        EXPECT_EQ(entities[i].Get("ObjectName").toString(), QStringLiteral("AcDbPolyline"));
    }
}

// Every bad call gets an error reply, adds nothing, and leaves the host
// serving the next call. All cases run against one host, so a crash or a
// wedged state in any of them shows in the ones after it.
TEST_F(Host, BadCallsGetErrorRepliesAndTheHostKeepsServing) {
    const Object ms = ModelSpace();
    const Object ps = PaperSpace();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> huge((cadhost::MaxVertices + 1) * 2, 1.0);
    QDBusConnection raw = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("raw"));
    const auto rawCall = [&](const QString &path, const QString &interface, const QString &member,
                             const QVariantList &args) {
        QDBusMessage m = QDBusMessage::createMethodCall(app.Owner(), path, interface, member);
        m.setArguments(args);
        const QDBusMessage reply = raw.call(m, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw AutomationError(reply.errorMessage(), reply.errorName());
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // Targets that are no regular files: refused, and left as they are.
    const QString fifo = bus.Directory() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socket = bus.Directory() + QStringLiteral("/bus"); // the daemon's

    const struct {
        const char *what;
        std::function<void()> call;
        QString error;
    } cases[] = {
        {"odd number of values",
         [&] {
             ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 1, 1, 2})});
         },
         invalid},
        {"one vertex",
         [&] {
             ms.Call("AddLightWeightPolyline", {Doubles({1, 2})});
         },
         invalid},
        {"no values", [&] { ms.Call("AddLightWeightPolyline", {Doubles({})}); }, invalid},
        {"NaN",
         [&] {
             ms.Call("AddLightWeightPolyline", {Doubles({0, 0, nan, 1})});
         },
         invalid},
        {"infinity",
         [&] {
             ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 1, inf})});
         },
         invalid},
        {"minus infinity",
         [&] {
             ps.Call("AddLightWeightPolyline", {Doubles({-inf, 0, 1, 1})});
         },
         invalid},
        {"integers",
         [&] {
             ms.Call("AddLightWeightPolyline", {QVariant::fromValue(QList<int>{0, 0, 1, 1})});
         },
         invalid},
        {"a string", [&] { ms.Call("AddLightWeightPolyline", {QStringLiteral("0,0,1,1")}); },
         invalid},
        {"a variant",
         [&] {
             ms.Call("AddLightWeightPolyline",
                     {QVariant::fromValue(QDBusVariant(Doubles({0, 0, 1, 1})))});
         },
         invalid},
        {"two lists",
         [&] {
             ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 1, 1}), Doubles({0, 0, 1, 1})});
         },
         invalid},
        {"no argument", [&] { ms.Call("AddLightWeightPolyline"); }, invalid},
        {"a huge list", [&] { ms.Call("AddLightWeightPolyline", {Doubles(huge)}); }, invalid},
        {"unknown method",
         [&] {
             ms.Call("AddPolyline", {Doubles({0, 0, 1, 1})});
         },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {"unknown property", [&] { app.Get("Colour"); },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty")},
        {"read-only property", [&] { ms.Put("Count", 3); },
         QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly")},
        {"Visible as a number", [&] { app.Put("Visible", 1); }, invalid},
        {"Visible as a text", [&] { app.Put("Visible", QStringLiteral("True")); }, invalid},
        {"Item past the end", [&] { ms.Call("Item", {0}); }, invalid},
        {"Item below zero", [&] { AsObject(app.Get("Documents")).Call("Item", {-1}); }, invalid},
        {"Item by text",
         [&] { AsObject(app.Get("Documents")).Call("Item", {QStringLiteral("0")}); }, invalid},
        {"Quit with an argument", [&] { app.Call("Quit", {true}); }, invalid},
        {"unknown object",
         [&] { Object(app.Owner(), QStringLiteral("/Documents/99")).Get("Name"); },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
        {"unknown entity",
         [&] { Object(app.Owner(), ms.Path() + QStringLiteral("/1")).Get("Coordinates"); },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
        {"path outside the tree",
         [&] { Object(app.Owner(), QStringLiteral("/Elsewhere")).Call("Quit"); },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
        {"foreign properties interface",
         [&] {
             rawCall(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"),
                     {QStringLiteral("org.example.Other"), QStringLiteral("Visible")});
         },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")},
        {"Properties.Get without a name",
         [&] {
             rawCall(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"), {QString::fromLatin1(protocol::Interface)});
         },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {"SaveAs into a missing directory",
         [&] { Document().Call("SaveAs", {bus.Directory() + QStringLiteral("/missing/x.dxf")}); },
         QStringLiteral("org.freedesktop.DBus.Error.Failed")},
        {"SaveAs with a number", [&] { Document().Call("SaveAs", {7}); }, invalid},
        {"SaveAs to a relative path",
         [&] { Document().Call("SaveAs", {QStringLiteral("outline.dxf")}); }, invalid},
        {"SaveAs onto a directory", [&] { Document().Call("SaveAs", {bus.Directory()}); }, invalid},
        {"SaveAs onto a FIFO", [&] { Document().Call("SaveAs", {fifo}); }, invalid},
        {"SaveAs onto a socket", [&] { Document().Call("SaveAs", {socket}); }, invalid},
        {"method of another interface",
         [&] {
             rawCall(QStringLiteral("/"), QStringLiteral("org.example.Other"),
                     QStringLiteral("Quit"), {});
         },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")},
        {"method of another interface on a drawing",
         [&] {
             rawCall(Document().Path(), QStringLiteral("org.example.Other"),
                     QStringLiteral("Close"), {});
         },
         QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")},
        {"Abandon without a serial", [&] { app.Call("Abandon"); }, invalid},
        {"ExportPdf with an unknown paper",
         [&] {
             Document().Call("ExportPdf", {bus.Directory() + "/x.pdf", QStringLiteral("A5")});
         },
         invalid},
        {"ExportPdf on a roll too narrow",
         [&] {
             Document().Call("ExportPdf", {bus.Directory() + "/x.pdf", QStringLiteral("roll:100")});
         },
         invalid},
        {"ExportPdf to a relative path",
         [&] {
             Document().Call("ExportPdf", {QStringLiteral("x.pdf"), QStringLiteral("A4")});
         },
         invalid},
        {"ExportPdf onto a directory",
         [&] {
             Document().Call("ExportPdf", {bus.Directory(), QStringLiteral("A4")});
         },
         invalid},
        {"ExportPdf without a paper",
         [&] { Document().Call("ExportPdf", {bus.Directory() + "/x.pdf"}); }, invalid},
        {"ExportPdf of an empty drawing",
         [&] {
             Document().Call("ExportPdf", {bus.Directory() + "/x.pdf", QStringLiteral("A4")});
         },
         QStringLiteral("org.freedesktop.DBus.Error.Failed")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error reply";
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.ErrorName(), c.error) << e.what();
        }
        EXPECT_EQ(testbus::Count(ms), 0);
        EXPECT_EQ(testbus::Count(ps), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("raw"));
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    EXPECT_EQ(mode(fifo), mode_t{S_IFIFO});
    EXPECT_EQ(mode(socket), mode_t{S_IFSOCK});

    const Object line = AsObject(ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 10, 10})}));
    EXPECT_EQ(testbus::Count(ms), 1);
    EXPECT_EQ(bus.OwnerPid(), hostPid);
    EXPECT_TRUE(testbus::BitEqual(testbus::Coordinates(line), {0, 0, 10, 10}));
}

TEST_F(Host, ClosingTheDrawingLeavesNoActiveDocument) {
    const Object doc = Document();
    const Object ms = ModelSpace();
    ms.Call("AddLightWeightPolyline", {Doubles({0, 0, 1, 1})});
    const Object line = AsObject(ms.Call("Item", {0}));
    doc.Call("Close");

    EXPECT_THROW(app.Get("ActiveDocument"), AutomationError);
    // Its objects have gone with it.
    for (const Object &gone : {doc, ms, line})
        EXPECT_THROW(gone.Get("Name"), AutomationError) << gone.Path().toStdString();
    EXPECT_EQ(AsObject(app.Get("Documents")).Get("Count").toInt(), 0);

    // A new drawing never takes the closed one's paths.
    const Object fresh = AsObject(AsObject(app.Get("Documents")).Call("Add"));
    EXPECT_EQ(Document(), fresh);
    EXPECT_NE(fresh.Path(), doc.Path());
    EXPECT_EQ(testbus::Count(ModelSpace()), 0);
    EXPECT_THROW(ms.Get("Count"), AutomationError);
}

TEST_F(Host, ClosingTheActiveDrawingActivatesTheLastOpenedOther) {
    const Object first = Document();
    const Object documents = AsObject(app.Get("Documents"));
    const Object second = AsObject(documents.Call("Add"));
    const Object third = AsObject(documents.Call("Add"));
    first.Call("Activate");
    EXPECT_EQ(Document(), first);
    first.Call("Close");
    EXPECT_EQ(Document(), third);
    third.Call("Close");
    EXPECT_EQ(Document(), second);
}

TEST_F(Host, QuitEndsTheProgram) {
    app.Call("Quit");
    EXPECT_TRUE(bus.WaitUntilUnowned());
    for (int i = 0; i < 500 && testbus::Alive(hostPid); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(testbus::Alive(hostPid));
}

TEST_F(Host, ASecondInstanceLeavesTheNameToTheFirst) {
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    second.start(QStringLiteral(CADHOST_PATH), {QStringLiteral("--automation")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_NE(second.readAllStandardError().indexOf("already served"), -1);
    EXPECT_EQ(bus.OwnerPid(), hostPid);
}

// A host must not outlive its bus: it would keep ctest's output pipe open.
enum class Start { ByUser, ByActivation };

void PrintTo(Start s, std::ostream *os) {
    *os << (s == Start::ByUser ? "by user" : "by activation");
}

class BusGoes : public ::testing::TestWithParam<Start> {};

TEST_P(BusGoes, HostQuits) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Ok());
    qint64 pid = 0;
    if (GetParam() == Start::ByUser) {
        pid = bus.StartHost();
    } else {
        automation::CreateObject(QStringLiteral("autocad.Application"));
        pid = bus.OwnerPid();
    }
    ASSERT_NE(pid, 0);
    bus.Stop();
    for (int i = 0; i < 500 && testbus::Alive(pid); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(testbus::Alive(pid)) << "the host outlived its bus";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusGoes, ::testing::Values(Start::ByUser, Start::ByActivation), [](const auto &info) {
        return std::string(info.param == Start::ByUser ? "StartedByUser" : "StartedByActivation");
    });

// --- DXF, read by an independent reader -------------------------------------

struct Reading {
    int exitCode = -1;  // also -1 when the report holds a value that cannot be read
    std::string report; // everything the reader printed
    std::map<std::string, std::string> counts;
    std::vector<std::vector<double>> model, paper;
};

Reading ReadDxf(const QString &path) {
    QProcess python;
    python.start(QStringLiteral(PYTHON), {QStringLiteral(READ_DXF_SCRIPT), path});
    python.waitForFinished(60000);
    Reading r;
    r.exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    r.report =
        python.readAllStandardOutput().toStdString() + python.readAllStandardError().toStdString();
    std::istringstream lines(r.report);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "errors" || head == "fixes" || head == "warnings" || head == "version") {
            words >> r.counts[head];
        } else if (head == "model" || head == "paper") {
            // Each value as its bit pattern in hex: no decimal point for the
            // process locale to misread, and no rounding.
            std::vector<double> values;
            std::string word;
            while (words >> word) {
                std::uint64_t bits = 0;
                const auto [end, fault] =
                    std::from_chars(word.data(), word.data() + word.size(), bits, 16);
                if (fault != std::errc() || end != word.data() + word.size()) {
                    r.exitCode = -1;
                    r.report += "\nunreadable value " + word;
                }
                values.push_back(std::bit_cast<double>(bits));
            }
            (head == "model" ? r.model : r.paper).push_back(values);
        }
    }
    return r;
}

std::vector<double> Scattered(std::size_t count, unsigned seed) {
    // Values across the whole finite range, and ordinary drawing sizes.
    std::mt19937_64 random(seed);
    std::vector<double> v;
    while (v.size() < count) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) v.push_back(d);
        v.push_back(std::ldexp(double(random() >> 11), -40) - 4000.0);
    }
    v.resize(count);
    return v;
}

struct DxfCase {
    const char *name;
    std::vector<std::vector<double>> model, paper;
};

void PrintTo(const DxfCase &c, std::ostream *os) {
    *os << c.name;
}

class SavedDxf : public Host, public ::testing::WithParamInterface<DxfCase> {};

TEST_P(SavedDxf, ReadsBackWithNoErrorsNoFixesAndTheSameCoordinates) {
    const DxfCase &c = GetParam();
    for (const auto &v : c.model)
        ModelSpace().Call("AddLightWeightPolyline", {Doubles(v)});
    for (const auto &v : c.paper)
        PaperSpace().Call("AddLightWeightPolyline", {Doubles(v)});
    const QString path = bus.Directory() + QStringLiteral("/drawing.dxf");
    Document().Call("SaveAs", {path});

    const Reading r = ReadDxf(path);
    ASSERT_EQ(r.exitCode, 0) << r.report;
    EXPECT_EQ(r.counts.at("errors"), "0") << r.report;
    EXPECT_EQ(r.counts.at("fixes"), "0") << r.report;
    EXPECT_EQ(r.counts.at("warnings"), "0") << r.report;
    EXPECT_EQ(r.counts.at("version"), "AC1015");
    ASSERT_EQ(r.model.size(), c.model.size());
    ASSERT_EQ(r.paper.size(), c.paper.size());
    for (std::size_t i = 0; i < c.model.size(); ++i)
        EXPECT_TRUE(testbus::BitEqual(r.model[i], c.model[i])) << i;
    for (std::size_t i = 0; i < c.paper.size(); ++i)
        EXPECT_TRUE(testbus::BitEqual(r.paper[i], c.paper[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavedDxf,
    ::testing::Values(
        DxfCase{"EmptyDrawing", {}, {}},
        DxfCase{"ClosedOutline",
                {{0, 0, 0, 559.0169943749474, -647.4134, 1027.9135, -1159.0666, 1253.1043,
                  -594.9004, 78.0613, 0, 0}},
                {}},
        DxfCase{"EdgeValues",
                {{0.0, -0.0, 0.1, 1.0 / 3.0, 1e-300, -1e300},
                 {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                  -std::numeric_limits<double>::min(), 100.0, 1e16, 123456789012345678.0}},
                {}},
        DxfCase{
            "BothSpacesAndALongList", {Scattered(20014, 1), Scattered(40, 2)}, {Scattered(12, 3)}}),
    [](const auto &info) { return std::string(info.param.name); });

// A write the system refuses (this host may write no file beyond 4 KiB, and
// a drawing takes more): the reply gives the system's own reason, and the
// file that was there stays whole.
TEST(SaveAsFailure, GivesTheSystemsReasonAndKeepsTheEarlierFile) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Ok());
    ASSERT_NE(bus.StartHost({QStringLiteral("--automation")},
                            [] {
                                const rlimit size{4096, 4096};
                                ::setrlimit(RLIMIT_FSIZE, &size);
                                ::signal(SIGXFSZ, SIG_IGN);
                            }),
              0);
    const QString path = bus.Directory() + QStringLiteral("/kept.dxf");
    const QByteArray earlier("an earlier drawing\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const Object doc = AsObject(testbus::App().Get("ActiveDocument"));
    try {
        doc.Call("SaveAs", {path});
        ADD_FAILURE() << "saved beyond the limit";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.ErrorName(), QLatin1String(protocol::error::Failed));
        EXPECT_TRUE(e.Description().endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << e.what();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    EXPECT_EQ(QDir(bus.Directory()).entryList({QStringLiteral("kept.dxf*")}, QDir::Files),
              QStringList{QStringLiteral("kept.dxf")})
        << "a partial file was left behind";
}

TEST_F(Host, SaveAsReplacesAnEarlierFile) {
    const QString path = bus.Directory() + QStringLiteral("/again.dxf");
    ModelSpace().Call("AddLightWeightPolyline", {Doubles({0, 0, 1, 1})});
    Document().Call("SaveAs", {path});
    ModelSpace().Call("AddLightWeightPolyline", {Doubles({2, 2, 3, 3})});
    Document().Call("SaveAs", {path});
    const Reading r = ReadDxf(path);
    ASSERT_EQ(r.exitCode, 0) << r.report;
    EXPECT_EQ(r.counts.at("fixes"), "0") << r.report;
    EXPECT_EQ(r.model.size(), 2u);
}

} // namespace
