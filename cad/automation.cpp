#include "cad/automation.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include "protocol/protocol.h"

namespace automation {

namespace {

constexpr char DaemonService[] = "org.freedesktop.DBus";
constexpr char DaemonPath[] = "/org/freedesktop/DBus";
constexpr char DaemonInterface[] = "org.freedesktop.DBus";
constexpr char ConnectionName[] = "automation";

Timeouts &CurrentTimeouts() {
    static Timeouts timeouts;
    return timeouts;
}

// The session bus, connected anew whenever its address changes or the link
// dropped. QDBusConnection::sessionBus() stays bound to the first daemon for
// the life of the process, which would leave every later call dead after a
// session bus restart.
QDBusConnection Bus() {
    static QString address;
    const QString current = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    {
        QDBusConnection existing(ConnectionName);
        if (existing.isConnected() && current == address) return existing;
    }
    QDBusConnection::disconnectFromBus(ConnectionName);
    address = current;
    QDBusConnection bus =
        current.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName)
            : QDBusConnection::connectToBus(current, ConnectionName);
    if (!bus.isConnected())
        throw AutomationError(QStringLiteral("无法连接到 D-Bus 会话总线：") +
                                  bus.lastError().message(),
                              bus.lastError().name());
    return bus;
}

QDBusMessage Send(QDBusMessage message, int timeout, const QString &what) {
    message.setAutoStartService(false);
    // Block, not BlockWithGui: the caller's timers must not run inside a call.
    const QDBusMessage reply = Bus().call(message, QDBus::Block, timeout);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw AutomationError(what + reply.errorMessage(), reply.errorName());
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw AutomationError(what + QStringLiteral("没有收到应答"));
    return reply;
}

QVariant Plain(const QVariant &value, const QString &owner);

QVariant PlainArgument(const QDBusArgument &arg, const QString &owner) {
    switch (arg.currentType()) {
    case QDBusArgument::ArrayType: {
        if (arg.currentSignature() == QLatin1String("ad")) {
            QList<double> values;
            arg >> values;
            return QVariant::fromValue(values);
        }
        QVariantList list;
        arg.beginArray();
        while (!arg.atEnd())
            list << Plain(arg.asVariant(), owner);
        arg.endArray();
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            const QString key = Plain(arg.asVariant(), owner).toString();
            map.insert(key, Plain(arg.asVariant(), owner));
            arg.endMapEntry();
        }
        arg.endMap();
        return map;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        arg.beginStructure();
        while (!arg.atEnd())
            fields << Plain(arg.asVariant(), owner);
        arg.endStructure();
        return fields;
    }
    default:
        return Plain(arg.asVariant(), owner);
    }
}

// A reply value in plain Qt types, with object paths turned into references
// to the same owner.
QVariant Plain(const QVariant &value, const QString &owner) {
    const int type = value.metaType().id();
    if (type == qMetaTypeId<QDBusVariant>())
        return Plain(value.value<QDBusVariant>().variant(), owner);
    if (type == qMetaTypeId<QDBusObjectPath>())
        return QVariant::fromValue(Object(owner, value.value<QDBusObjectPath>().path()));
    if (type == qMetaTypeId<QDBusArgument>())
        return PlainArgument(value.value<QDBusArgument>(), owner);
    return value;
}

// An argument in the types Qt D-Bus marshals: references as object paths.
QVariant Wire(const QVariant &value) {
    if (value.metaType().id() == qMetaTypeId<Object>())
        return QVariant::fromValue(QDBusObjectPath(value.value<Object>().Path()));
    return value;
}

void RequireReference(const Object &object) {
    if (object.IsEmpty()) throw AutomationError(QStringLiteral("对象变量未设置"));
}

QString Owner(const QString &className, const QString &what) {
    const QDBusMessage reply = Send(
        QDBusMessage::createMethodCall(DaemonService, DaemonPath, DaemonInterface, "GetNameOwner")
            << BusName(className),
        CurrentTimeouts().call, what);
    return reply.arguments().value(0).toString();
}

} // namespace

AutomationError::AutomationError(const QString &description, const QString &errorName)
    : std::runtime_error(description.toStdString()), description_(description),
      errorName_(errorName) {}

QString BusName(const QString &className) {
    const std::optional<QString> name = protocol::BusName(className);
    if (!name) throw AutomationError(QStringLiteral("无效的类名“%1”").arg(className));
    return *name;
}

Object GetObject(const QString &className) {
    const QString what = QStringLiteral("找不到正在运行的“%1”对象：").arg(className);
    return Object(Owner(className, what), protocol::ApplicationPath());
}

Object GetObject(const std::string &className) {
    return GetObject(QString::fromStdString(className));
}

Object CreateObject(const QString &className) {
    const QString what = QStringLiteral("无法创建“%1”对象：").arg(className);
    Send(QDBusMessage::createMethodCall(DaemonService, DaemonPath, DaemonInterface,
                                        "StartServiceByName")
             << BusName(className) << 0u,
         CurrentTimeouts().start, what);
    return Object(Owner(className, what), protocol::ApplicationPath());
}

Object CreateObject(const std::string &className) {
    return CreateObject(QString::fromStdString(className));
}

Object AsObject(const QVariant &value) {
    if (value.metaType().id() != qMetaTypeId<Object>())
        throw AutomationError(QStringLiteral("类型不匹配：需要对象引用"));
    return value.value<Object>();
}

QVariant Object::Get(const QString &property) const {
    RequireReference(*this);
    const QDBusMessage reply =
        Send(QDBusMessage::createMethodCall(owner_, path_, protocol::PropertiesInterface, "Get")
                 << QString::fromLatin1(protocol::Interface) << property,
             CurrentTimeouts().call, QStringLiteral("读取属性 %1 失败：").arg(property));
    return Plain(reply.arguments().value(0), owner_);
}

void Object::Put(const QString &property, const QVariant &value) const {
    RequireReference(*this);
    Send(QDBusMessage::createMethodCall(owner_, path_, protocol::PropertiesInterface, "Set")
             << QString::fromLatin1(protocol::Interface) << property
             << QVariant::fromValue(QDBusVariant(Wire(value))),
         CurrentTimeouts().call, QStringLiteral("设置属性 %1 失败：").arg(property));
}

QVariant Object::Call(const QString &method, const QVariantList &arguments) const {
    RequireReference(*this);
    QDBusMessage message =
        QDBusMessage::createMethodCall(owner_, path_, protocol::Interface, method);
    QVariantList wire;
    wire.reserve(arguments.size());
    for (const QVariant &a : arguments)
        wire << Wire(a);
    message.setArguments(wire);
    const QDBusMessage reply =
        Send(message, CurrentTimeouts().call, QStringLiteral("调用方法 %1 失败：").arg(method));
    return reply.arguments().isEmpty() ? QVariant() : Plain(reply.arguments().front(), owner_);
}

Timeouts GetTimeouts() {
    return CurrentTimeouts();
}
void SetTimeouts(Timeouts timeouts) {
    CurrentTimeouts() = timeouts;
}

} // namespace automation
