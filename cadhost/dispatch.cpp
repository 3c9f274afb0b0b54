#include "cadhost/dispatch.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <optional>

#include "cad/automation.h"
#include "cadhost/dxf.h"

namespace cadhost {

namespace {

constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char ErrorUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
constexpr char ErrorUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr char ErrorUnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr char ErrorUnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr char ErrorReadOnly[] = "org.freedesktop.DBus.Error.PropertyReadOnly";
constexpr char ErrorInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr char ErrorFailed[] = "org.freedesktop.DBus.Error.Failed";

// A call that is answered with an error reply.
struct Refusal {
    QString name;
    QString text;
};

enum class Kind { Application, Documents, Document, Block, Polyline };

struct Target {
    Kind kind = Kind::Application;
    Drawing *drawing = nullptr;
    Block *block = nullptr;
    const Polyline *polyline = nullptr;
};

std::optional<int> Number(const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n <= 0 || QString::number(n) != text) return std::nullopt;
    return n;
}

Target Resolve(const Host &host, const QString &path) {
    const Refusal gone{ErrorUnknownObject,
                       QStringLiteral("对象 %1 不存在（所在图形可能已关闭）").arg(path)};
    if (path == QLatin1String("/")) return {Kind::Application};
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    if (parts.value(0) != QLatin1String("Documents")) throw gone;
    if (parts.size() == 1) return {Kind::Documents};
    const std::optional<int> serial = Number(parts[1]);
    Drawing *drawing = serial ? host.Find(*serial) : nullptr;
    if (!drawing) throw gone;
    if (parts.size() == 2) return {Kind::Document, drawing};
    Block *block = parts[2] == QLatin1String("ModelSpace")   ? &drawing->modelSpace
                   : parts[2] == QLatin1String("PaperSpace") ? &drawing->paperSpace
                                                             : nullptr;
    if (!block) throw gone;
    if (parts.size() == 3) return {Kind::Block, drawing, block};
    const std::optional<int> id = Number(parts[3]);
    const Polyline *polyline = id && parts.size() == 4 ? block->Find(*id) : nullptr;
    if (!polyline) throw gone;
    return {Kind::Polyline, drawing, block, polyline};
}

QVariant Ref(const QString &path) {
    return QVariant::fromValue(QDBusObjectPath(path));
}

const char *KindName(Kind k) {
    switch (k) {
    case Kind::Application:
        return "Application";
    case Kind::Documents:
        return "Documents";
    case Kind::Document:
        return "Document";
    case Kind::Block:
        return "Block";
    case Kind::Polyline:
        return "LightWeightPolyline";
    }
    return "";
}

// The property names of each kind, in their canonical spelling; lookups
// compare case-insensitively.
QStringList PropertyNames(Kind k) {
    switch (k) {
    case Kind::Application:
        return {"Visible", "ActiveDocument", "Documents", "Name"};
    case Kind::Documents:
        return {"Count"};
    case Kind::Document:
        return {"ModelSpace", "PaperSpace", "Name"};
    case Kind::Block:
        return {"Count", "Name"};
    case Kind::Polyline:
        return {"Coordinates", "ObjectName"};
    }
    return {};
}

QString Canonical(const QStringList &names, const QString &name) {
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return n;
    return {};
}

int Index(const QDBusMessage &m, int count) {
    const QList<QVariant> args = m.arguments();
    static const QString integers = QStringLiteral("ynqiuxt");
    if (args.size() != 1 || m.signature().size() != 1 || !integers.contains(m.signature()))
        throw Refusal{ErrorInvalidArgs,
                      QStringLiteral("Item 需要一个整数下标，收到的签名为“%1”").arg(m.signature())};
    const bool unsignedIndex = QStringLiteral("yqut").contains(m.signature());
    const bool inRange = unsignedIndex ? args[0].toULongLong() < qulonglong(count)
                                       : args[0].toLongLong() >= 0 && args[0].toLongLong() < count;
    if (!inRange)
        throw Refusal{ErrorInvalidArgs, QStringLiteral("下标 %1 超出范围（共 %2 项，从 0 起）")
                                            .arg(args[0].toString())
                                            .arg(count)};
    const qlonglong i = args[0].toLongLong();
    return static_cast<int>(i);
}

void NoArguments(const QDBusMessage &m) {
    if (!m.signature().isEmpty())
        throw Refusal{
            ErrorInvalidArgs,
            QStringLiteral("%1 不带参数，收到的签名为“%2”").arg(m.member(), m.signature())};
}

} // namespace

Dispatch::Dispatch(Host &host, std::function<void()> quit, QObject *parent)
    : QDBusVirtualObject(parent), host_(host), quit_(std::move(quit)) {}

QString Dispatch::DocumentPath(const Drawing &d) {
    return QStringLiteral("/Documents/%1").arg(d.serial);
}

QString Dispatch::BlockPath(const Drawing &d, const Block &b) {
    return DocumentPath(d) +
           (&b == &d.modelSpace ? QStringLiteral("/ModelSpace") : QStringLiteral("/PaperSpace"));
}

QString Dispatch::EntityPath(const Drawing &d, const Block &b, int id) {
    return BlockPath(d, b) + QLatin1Char('/') + QString::number(id);
}

QString Dispatch::introspect(const QString &path) const {
    Target t;
    try {
        t = Resolve(host_, path);
    } catch (const Refusal &) {
        return {};
    }
    // Each property with its value's type, so that gdbus and D-Bus browsers
    // can show and check the values.
    QString xml =
        QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(automation::Interface));
    const auto prop = [&](const char *name, const char *type, bool write = false) {
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(QLatin1String(name), QLatin1String(type),
                        write ? QStringLiteral("readwrite") : QStringLiteral("read"));
    };
    const auto method = [&](const char *name, const char *in, const char *out) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(name));
        if (*in)
            xml += QStringLiteral("      <arg direction=\"in\" type=\"%1\"/>\n")
                       .arg(QLatin1String(in));
        if (*out)
            xml += QStringLiteral("      <arg direction=\"out\" type=\"%1\"/>\n")
                       .arg(QLatin1String(out));
        xml += QStringLiteral("    </method>\n");
    };
    switch (t.kind) {
    case Kind::Application:
        prop("Visible", "b", true);
        prop("ActiveDocument", "o");
        prop("Documents", "o");
        prop("Name", "s");
        method("Quit", "", "");
        break;
    case Kind::Documents:
        prop("Count", "i");
        method("Add", "", "o");
        method("Item", "i", "o");
        break;
    case Kind::Document:
        prop("ModelSpace", "o");
        prop("PaperSpace", "o");
        prop("Name", "s");
        method("SaveAs", "s", "");
        method("Close", "", "");
        method("Activate", "", "");
        break;
    case Kind::Block:
        prop("Count", "i");
        prop("Name", "s");
        method("AddLightWeightPolyline", "ad", "o");
        method("Item", "i", "o");
        break;
    case Kind::Polyline:
        prop("Coordinates", "ad");
        prop("ObjectName", "s");
        break;
    }
    xml += QStringLiteral("  </interface>\n");
    // Child nodes, so a browser can walk the tree.
    const auto node = [&](const QString &name) {
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(name);
    };
    if (t.kind == Kind::Application) node(QStringLiteral("Documents"));
    if (t.kind == Kind::Documents)
        for (const auto &d : host_.Drawings())
            node(QString::number(d->serial));
    if (t.kind == Kind::Document) {
        node(QStringLiteral("ModelSpace"));
        node(QStringLiteral("PaperSpace"));
    }
    if (t.kind == Kind::Block)
        for (const Polyline &p : t.block->entities)
            node(QString::number(p.id));
    return xml;
}

namespace {

QVariant GetProperty(const Host &host, const Target &t, const QString &name) {
    switch (t.kind) {
    case Kind::Application:
        if (name == QLatin1String("Visible")) return host.Visible();
        if (name == QLatin1String("Name")) return QStringLiteral("cadhost");
        if (name == QLatin1String("Documents")) return Ref(QStringLiteral("/Documents"));
        if (!host.Active()) throw Refusal{ErrorFailed, QStringLiteral("没有活动的图形")};
        return Ref(Dispatch::DocumentPath(*host.Active()));
    case Kind::Documents:
        return static_cast<int>(host.Drawings().size());
    case Kind::Document:
        if (name == QLatin1String("Name")) return t.drawing->name;
        return Ref(Dispatch::BlockPath(*t.drawing, name == QLatin1String("ModelSpace")
                                                       ? t.drawing->modelSpace
                                                       : t.drawing->paperSpace));
    case Kind::Block:
        if (name == QLatin1String("Name"))
            return t.block == &t.drawing->modelSpace ? QStringLiteral("*Model_Space")
                                                     : QStringLiteral("*Paper_Space");
        return static_cast<int>(t.block->entities.size());
    case Kind::Polyline:
        if (name == QLatin1String("ObjectName")) return QStringLiteral("AcDbPolyline");
        return QVariant::fromValue(
            QList<double>(t.polyline->coordinates.begin(), t.polyline->coordinates.end()));
    }
    return {};
}

QDBusMessage Properties(Host &host, const QDBusMessage &m, const Target &t) {
    const QList<QVariant> args = m.arguments();
    const QString member = m.member();
    const QStringList names = PropertyNames(t.kind);
    const auto checkInterface = [&](const QString &iface) {
        // An empty interface name means "any": D-Bus lets a caller leave it out.
        if (!iface.isEmpty() && iface != QLatin1String(automation::Interface))
            throw Refusal{ErrorUnknownInterface, QStringLiteral("对象没有接口“%1”").arg(iface)};
    };
    const auto property = [&](const QString &name) {
        const QString canonical = Canonical(names, name);
        if (canonical.isEmpty())
            throw Refusal{
                ErrorUnknownProperty,
                QStringLiteral("%1 对象没有属性“%2”").arg(QLatin1String(KindName(t.kind)), name)};
        return canonical;
    };

    if (member == QLatin1String("Get") && m.signature() == QLatin1String("ss")) {
        checkInterface(args[0].toString());
        const QString name = property(args[1].toString());
        return m.createReply(QVariant::fromValue(QDBusVariant(GetProperty(host, t, name))));
    }
    if (member == QLatin1String("GetAll") && m.signature() == QLatin1String("s")) {
        checkInterface(args[0].toString());
        QVariantMap all;
        for (const QString &name : names) {
            try {
                all.insert(name, GetProperty(host, t, name));
            } catch (const Refusal &) {
                // A property that cannot be read now (no active drawing) is left out.
            }
        }
        return m.createReply(QVariant::fromValue(all));
    }
    if (member == QLatin1String("Set") && m.signature() == QLatin1String("ssv")) {
        checkInterface(args[0].toString());
        const QString name = property(args[1].toString());
        if (t.kind != Kind::Application || name != QLatin1String("Visible"))
            throw Refusal{ErrorReadOnly, QStringLiteral("属性 %1 是只读的").arg(name)};
        const QVariant value = args[2].value<QDBusVariant>().variant();
        if (value.metaType().id() != QMetaType::Bool)
            throw Refusal{ErrorInvalidArgs,
                          QStringLiteral("属性 Visible 需要布尔值（b），收到的类型为“%1”")
                              .arg(QLatin1String(value.metaType().name()))};
        host.SetVisible(value.toBool());
        return m.createReply();
    }
    throw Refusal{ErrorUnknownMethod,
                  QStringLiteral("接口 org.freedesktop.DBus.Properties 没有签名为“%2”的方法 %1")
                      .arg(member, m.signature())};
}

std::vector<double> Vertices(const QDBusMessage &m) {
    if (m.signature() != QLatin1String("ad"))
        throw Refusal{
            ErrorInvalidArgs,
            QStringLiteral("AddLightWeightPolyline 需要一个 double 数组（ad），收到的签名为“%1”")
                .arg(m.signature())};
    const QDBusArgument arg = m.arguments().front().value<QDBusArgument>();
    std::vector<double> values;
    arg.beginArray();
    while (!arg.atEnd()) {
        double v = 0;
        arg >> v;
        values.push_back(v);
    }
    arg.endArray();
    if (const QString why = RefuseVertices(values); !why.isEmpty())
        throw Refusal{ErrorInvalidArgs, why};
    return values;
}

QDBusMessage Method(Host &host, const std::function<void()> &quit, const QDBusMessage &m,
                    const Target &t) {
    const QString member = m.member();
    const auto is = [&](const char *name) {
        return member.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    switch (t.kind) {
    case Kind::Application:
        if (is("Quit")) {
            NoArguments(m);
            quit();
            return m.createReply();
        }
        break;
    case Kind::Documents:
        if (is("Add")) {
            NoArguments(m);
            return m.createReply(Ref(Dispatch::DocumentPath(host.NewDrawing())));
        }
        if (is("Item")) {
            const int i = Index(m, static_cast<int>(host.Drawings().size()));
            return m.createReply(
                Ref(Dispatch::DocumentPath(*host.Drawings()[static_cast<std::size_t>(i)])));
        }
        break;
    case Kind::Document:
        if (is("SaveAs")) {
            if (m.signature() != QLatin1String("s"))
                throw Refusal{ErrorInvalidArgs,
                              QStringLiteral("SaveAs 需要一个文件名（s），收到的签名为“%1”")
                                  .arg(m.signature())};
            const QString path = m.arguments().front().toString();
            if (const QString why = SaveDxf(*t.drawing, path); !why.isEmpty())
                throw Refusal{ErrorFailed, QStringLiteral("无法保存到“%1”：%2").arg(path, why)};
            return m.createReply();
        }
        if (is("Close")) {
            NoArguments(m);
            host.Close(*t.drawing);
            return m.createReply();
        }
        if (is("Activate")) {
            NoArguments(m);
            host.Activate(*t.drawing);
            return m.createReply();
        }
        break;
    case Kind::Block:
        if (is("AddLightWeightPolyline")) {
            std::vector<double> values = Vertices(m);
            const int id = host.AddPolyline(*t.drawing, *t.block, std::move(values));
            return m.createReply(Ref(Dispatch::EntityPath(*t.drawing, *t.block, id)));
        }
        if (is("Item")) {
            const int i = Index(m, static_cast<int>(t.block->entities.size()));
            return m.createReply(Ref(Dispatch::EntityPath(
                *t.drawing, *t.block, t.block->entities[static_cast<std::size_t>(i)].id)));
        }
        break;
    case Kind::Polyline:
        break;
    }
    throw Refusal{
        ErrorUnknownMethod,
        QStringLiteral("%1 对象没有方法“%2”").arg(QLatin1String(KindName(t.kind)), member)};
}

} // namespace

bool Dispatch::handleMessage(const QDBusMessage &message, const QDBusConnection &connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    const bool properties = interface == QLatin1String(PropertiesInterface);
    // Introspection and the peer interface are Qt's to answer.
    if (!properties && !interface.isEmpty() && interface != QLatin1String(automation::Interface))
        return false;

    QDBusMessage reply;
    try {
        const Target t = Resolve(host_, message.path());
        reply = properties ? Properties(host_, message, t) : Method(host_, quit_, message, t);
    } catch (const Refusal &r) {
        reply = message.createErrorReply(r.name, r.text);
    }
    if (message.isReplyRequired()) connection.send(reply);
    return true;
}

} // namespace cadhost
