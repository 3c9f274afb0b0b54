// The late-bound automation layer as a client uses it, against the real
// cadhost process on a private bus.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

#include "cad/automation.h"
#include "tests/support/host_client.h"
#include "tests/support/private_bus.h"

namespace {

using automation::AutomationError;
using automation::Object;
using testbus::PrivateBus;

// The client's form of the shared rule: the same names, and an exception
// where the rule has none.
TEST(BusName, IsTheSharedRuleAndThrowsForAnInvalidClassName) {
    EXPECT_EQ(automation::BusName(QStringLiteral("AutoCAD.Application.24")),
              QStringLiteral("local.progid.autocad.application._24"));
    for (const char *bad : {"", ".", "autocad..Application", "autocad."}) {
        try {
            automation::BusName(QString::fromLatin1(bad));
            ADD_FAILURE() << "no error for \"" << bad << '"';
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.Description(), QStringLiteral("无效的类名“%1”").arg(QLatin1String(bad)));
        }
    }
}

// A call through an object variable that was never set fails like any other
// automation error, without a bus.
TEST(EmptyObject, EveryCallThrows) {
    const Object empty;
    ASSERT_TRUE(empty.IsEmpty());
    const std::vector<std::function<void()>> calls = {
        [&] { empty.Get("Visible"); }, [&] { empty.Put("Visible", true); },
        [&] { empty.Call("AddLightWeightPolyline"); }};
    for (const auto &call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const AutomationError &e) {
            EXPECT_EQ(e.Description(), QStringLiteral("对象变量未设置"));
        }
    }
}

TEST(AsObject, RefusesAValueThatIsNoReference) {
    EXPECT_THROW(automation::AsObject(QVariant(3)), AutomationError);
    EXPECT_THROW(automation::AsObject(QVariant()), AutomationError);
    const Object o(QStringLiteral(":1.1"), QStringLiteral("/"));
    EXPECT_EQ(automation::AsObject(QVariant::fromValue(o)), o);
}

// A session without a reachable bus: the description says so, nothing hangs.
TEST(NoBus, CallsFailWithADescription) {
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    for (const auto &call : {std::function<void()>([] {
                                 automation::GetObject(QStringLiteral("autocad.Application"));
                             }),
                             std::function<void()>([] {
                                 automation::CreateObject(QStringLiteral("autocad.Application"));
                             })}) {
        try {
            call();
            ADD_FAILURE() << "a bus where there is none";
        } catch (const AutomationError &e) {
            EXPECT_TRUE(e.Description().startsWith(QStringLiteral("无法连接到 D-Bus 会话总线：")))
                << e.what();
        }
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", before);
}

class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        automation::SetTimeouts({});
        ASSERT_TRUE(bus.Ok());
    }
    void TearDown() override { automation::SetTimeouts({}); }
    PrivateBus bus;
};

TEST_F(Automation, GetObjectNeverStartsAHost) {
    try {
        automation::GetObject(QStringLiteral("autocad.Application"));
        ADD_FAILURE() << "found a host where none runs";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.ErrorName(), QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"));
        EXPECT_TRUE(e.Description().startsWith(
            QStringLiteral("找不到正在运行的“autocad.Application”对象：")))
            << e.what();
    }
    QThread::msleep(300);
    EXPECT_TRUE(bus.Owner().isEmpty()) << "GetObject started a host";
}

TEST_F(Automation, CreateObjectStartsTheHostOnceAndGetObjectFindsIt) {
    const Object created = automation::CreateObject(QStringLiteral("autocad.Application"));
    const qint64 pid = bus.OwnerPid();
    ASSERT_NE(pid, 0);
    EXPECT_EQ(created.Owner(), bus.Owner());
    EXPECT_EQ(created.Path(), QStringLiteral("/"));

    EXPECT_EQ(automation::CreateObject(std::string("AutoCAD.Application")), created);
    EXPECT_EQ(automation::GetObject(std::string("autocad.application")), created);
    EXPECT_EQ(bus.OwnerPid(), pid);
}

TEST_F(Automation, ReferenceToAGoneHostFailsInsteadOfReachingANewOne) {
    automation::CreateObject(QStringLiteral("autocad.Application"));
    const Object oldSpace = testbus::ActiveModelSpace();
    bus.Signal(bus.OwnerPid(), SIGKILL);
    ASSERT_TRUE(bus.WaitUntilUnowned());

    automation::CreateObject(QStringLiteral("autocad.Application"));
    const Object newSpace = testbus::ActiveModelSpace();
    ASSERT_EQ(newSpace.Path(), oldSpace.Path()) << "the paths alone would mix the two up";
    EXPECT_THROW(
        oldSpace.Call("AddLightWeightPolyline", {QVariant::fromValue(QList<double>{0, 0, 1, 1})}),
        AutomationError);
    EXPECT_EQ(testbus::Count(newSpace), 0);
}

TEST_F(Automation, ValuesComeBackAsPlainTypesAndReferences) {
    const Object app = automation::CreateObject(QStringLiteral("autocad.Application"));
    EXPECT_EQ(app.Get("Name").toString(), QStringLiteral("cadhost"));
    const QVariant doc = app.Get("ActiveDocument");
    ASSERT_EQ(doc.metaType().id(), qMetaTypeId<Object>());
    EXPECT_EQ(doc.value<Object>().Owner(), app.Owner());
    const Object ms = automation::AsObject(doc.value<Object>().Get("ModelSpace"));

    const QList<double> values{1.5, -2.25, 3, 4};
    const Object line =
        automation::AsObject(ms.Call("AddLightWeightPolyline", {QVariant::fromValue(values)}));
    EXPECT_EQ(line.Get("Coordinates").value<QList<double>>(), values);
    EXPECT_EQ(line.Get("ObjectName").toString(), QStringLiteral("AcDbPolyline"));
    EXPECT_EQ(ms.Get("Count").toInt(), 1);
    // A reference passes back into a call as its path.
    EXPECT_FALSE(ms.Call("Item", {0}).isNull());
    EXPECT_TRUE(doc.value<Object>().Call("Activate").isNull());
}

TEST_F(Automation, MemberNamesAreCaseInsensitive) {
    const Object app = automation::CreateObject(QStringLiteral("autocad.Application"));
    app.Put("visible", true);
    EXPECT_TRUE(app.Get("VISIBLE").toBool());
    const Object ms =
        automation::AsObject(automation::AsObject(app.Get("activedocument")).Get("modelspace"));
    ms.Call("addlightweightpolyline", {QVariant::fromValue(QList<double>{0, 0, 1, 1})});
    EXPECT_EQ(ms.Get("count").toInt(), 1);
}

TEST_F(Automation, ErrorsCarryAChinesePrefixAndTheHostsMessage) {
    const Object app = automation::CreateObject(QStringLiteral("autocad.Application"));
    const struct {
        std::function<void()> call;
        QString prefix;
        QString errorName;
    } cases[] = {
        {[&] { app.Call("Frobnicate"); }, QStringLiteral("调用方法 Frobnicate 失败："),
         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
        {[&] { app.Get("Colour"); }, QStringLiteral("读取属性 Colour 失败："),
         QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty")},
        {[&] { app.Put("Name", QStringLiteral("x")); }, QStringLiteral("设置属性 Name 失败："),
         QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly")},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.prefix.toStdString();
        } catch (const AutomationError &e) {
            EXPECT_TRUE(e.Description().startsWith(c.prefix)) << e.what();
            EXPECT_GT(e.Description().size(), c.prefix.size()) << "the host's message is missing";
            EXPECT_EQ(e.ErrorName(), c.errorName);
            EXPECT_EQ(std::string(e.what()), e.Description().toStdString());
        }
    }
}

TEST_F(Automation, ACallToAStuckHostEndsAtTheTimeout) {
    const Object app = automation::CreateObject(QStringLiteral("autocad.Application"));
    const qint64 pid = bus.OwnerPid();
    automation::SetTimeouts({200, 200});
    bus.Signal(pid, SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    try {
        app.Get("Visible");
        ADD_FAILURE() << "a stopped host answered";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.ErrorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    }
    EXPECT_LT(clock.elapsed(), 2000);
    bus.Signal(pid, SIGKILL);
}

TEST_F(Automation, ANewBusIsPickedUpWhenTheAddressChanges) {
    automation::CreateObject(QStringLiteral("autocad.Application"));
    {
        PrivateBus other(testbus::Services::None);
        ASSERT_TRUE(other.Ok());
        // The other bus has no host and cannot start one.
        EXPECT_THROW(automation::GetObject(QStringLiteral("autocad.Application")), AutomationError);
    }
    EXPECT_NO_THROW(automation::GetObject(QStringLiteral("autocad.Application")));
}

} // namespace
