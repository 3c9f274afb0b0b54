#include "cadhost/dispatch.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>
#include <optional>
#include <vector>

#include "cadhost/dxf.h"
#include "protocol/protocol.h"

namespace cadhost {

namespace {

namespace error = protocol::error;
using protocol::Node;
using protocol::Space;

// A call that is answered with an error reply.
struct Refusal {
    QString name;
    QString text;
};

struct Kind;

// The object a path names, found in the host's drawings.
struct Target {
    Host *host = nullptr;
    const Kind *kind = nullptr;
    Drawing *drawing = nullptr;
    Block *block = nullptr;
    Space space = Space::Model;
    const Polyline *polyline = nullptr;
};

// What a method's handler works on.
struct Call {
    const Target &t;
    const QDBusMessage &m;
    const std::function<void()> &quit;
};

// A getter may refuse (a property that cannot be read now); a setter checks
// the value's type itself.
using Getter = QVariant (*)(const Target &);
using Setter = void (*)(const Target &, const QVariant &);
using Handler = QDBusMessage (*)(const Call &);
using Accepts = bool (*)(const QString &signature);

struct Property {
    const char *name; // canonical spelling; lookups ignore case
    const char *type; // D-Bus signature of the value, as introspected
    Getter get;
    Setter set = nullptr; // none: read-only
};

struct Method {
    const char *name;
    const char *in;  // argument signature, as introspected
    const char *out; // reply signature, as introspected
    Handler call;
    // What a call with another signature is told it needs; none for a
    // method without arguments.
    const char *needs = nullptr;
    Accepts accepts = nullptr; // the signatures taken; none: exactly in
};

struct Kind {
    Node node;
    const char *name; // in error texts
    std::vector<Property> properties;
    std::vector<Method> methods;
    QStringList (*children)(const Target &); // introspected child nodes
};

QVariant Ref(const QString &path) {
    return QVariant::fromValue(QDBusObjectPath(path));
}

bool IntegerSignature(const QString &signature) {
    return signature.size() == 1 && QStringLiteral("ynqiuxt").contains(signature);
}

// The index argument of Item, of any integer type; InvalidArgs outside
// 0..count-1.
int Index(const QDBusMessage &m, int count) {
    const QList<QVariant> args = m.arguments();
    const bool unsignedIndex = QStringLiteral("yqut").contains(m.signature());
    const bool inRange = unsignedIndex ? args[0].toULongLong() < qulonglong(count)
                                       : args[0].toLongLong() >= 0 && args[0].toLongLong() < count;
    if (!inRange)
        throw Refusal{error::InvalidArgs, QStringLiteral("下标 %1 超出范围（共 %2 项，从 0 起）")
                                              .arg(args[0].toString())
                                              .arg(count)};
    const qlonglong i = args[0].toLongLong();
    return static_cast<int>(i);
}

QStringList Numbers(const std::vector<int> &numbers) {
    QStringList out;
    for (const int n : numbers)
        out << QString::number(n);
    return out;
}

QVariant ActiveDocument(const Target &t) {
    const Drawing *active = t.host->Active();
    if (!active) throw Refusal{error::Failed, QStringLiteral("没有活动的图形")};
    return Ref(protocol::DocumentPath(active->serial));
}

void SetVisible(const Target &t, const QVariant &value) {
    if (value.metaType().id() != QMetaType::Bool)
        throw Refusal{error::InvalidArgs,
                      QStringLiteral("属性 Visible 需要布尔值（b），收到的类型为“%1”")
                          .arg(QLatin1String(value.metaType().name()))};
    t.host->SetVisible(value.toBool());
}

QDBusMessage AddDocument(const Call &c) {
    return c.m.createReply(Ref(protocol::DocumentPath(c.t.host->NewDrawing().serial)));
}

QDBusMessage DocumentItem(const Call &c) {
    const auto &drawings = c.t.host->Drawings();
    const int i = Index(c.m, static_cast<int>(drawings.size()));
    return c.m.createReply(
        Ref(protocol::DocumentPath(drawings[static_cast<std::size_t>(i)]->serial)));
}

QStringList DocumentNodes(const Target &t) {
    std::vector<int> serials;
    for (const auto &d : t.host->Drawings())
        serials.push_back(d->serial);
    return Numbers(serials);
}

QDBusMessage SaveAs(const Call &c) {
    const QString path = c.m.arguments().front().toString();
    if (const QString why = SaveDxf(*c.t.drawing, path); !why.isEmpty())
        throw Refusal{error::Failed, QStringLiteral("无法保存到“%1”：%2").arg(path, why)};
    return c.m.createReply();
}

QDBusMessage AddLightWeightPolyline(const Call &c) {
    const QDBusArgument arg = c.m.arguments().front().value<QDBusArgument>();
    std::vector<double> values;
    arg.beginArray();
    while (!arg.atEnd()) {
        double v = 0;
        arg >> v;
        values.push_back(v);
    }
    arg.endArray();
    if (const QString why = RefuseVertices(values); !why.isEmpty())
        throw Refusal{error::InvalidArgs, why};
    const Target &t = c.t;
    const int id = t.host->AddPolyline(*t.drawing, *t.block, std::move(values));
    return c.m.createReply(Ref(protocol::EntityPath(t.drawing->serial, t.space, id)));
}

QDBusMessage EntityItem(const Call &c) {
    const Target &t = c.t;
    const int i = Index(c.m, static_cast<int>(t.block->entities.size()));
    const int id = t.block->entities[static_cast<std::size_t>(i)].id;
    return c.m.createReply(Ref(protocol::EntityPath(t.drawing->serial, t.space, id)));
}

QStringList EntityNodes(const Target &t) {
    std::vector<int> ids;
    for (const Polyline &p : t.block->entities)
        ids.push_back(p.id);
    return Numbers(ids);
}

QVariant Coordinates(const Target &t) {
    const std::vector<double> &c = t.polyline->coordinates;
    return QVariant::fromValue(QList<double>(c.begin(), c.end()));
}

QVariant Text(const char *text) {
    return QString::fromLatin1(text);
}

QVariant SpaceRef(const Target &t, Space space) {
    return Ref(protocol::BlockPath(t.drawing->serial, space));
}

QStringList SpaceNodes(const Target &) {
    return {protocol::SpaceElement(Space::Model), protocol::SpaceElement(Space::Paper)};
}

QDBusMessage Reply(const Call &c) {
    return c.m.createReply();
}

// One description per kind of object, members in introspection order. A new
// member is one row; every reply walks these rows.
const std::vector<Kind> &Kinds() {
    using T = const Target &;
    using C = const Call &;
    // clang-format off
    static const std::vector<Kind> kinds = {
        {Node::Application, "Application",
         {{"Visible",        "b", [](T t) -> QVariant { return t.host->Visible(); }, SetVisible},
          {"ActiveDocument", "o", ActiveDocument},
          {"Documents",      "o", [](T) { return Ref(protocol::DocumentsPath()); }},
          {"Name",           "s", [](T) { return Text("cadhost"); }}},
         {{"Quit", "", "", [](C c) { c.quit(); return Reply(c); }}},
         [](T) { return QStringList{QLatin1String(protocol::DocumentsElement)}; }},

        {Node::Documents, "Documents",
         {{"Count", "i", [](T t) -> QVariant { return int(t.host->Drawings().size()); }}},
         {{"Add",  "",  "o", AddDocument},
          {"Item", "i", "o", DocumentItem, "一个整数下标", IntegerSignature}},
         DocumentNodes},

        {Node::Document, "Document",
         {{"ModelSpace", "o", [](T t) { return SpaceRef(t, Space::Model); }},
          {"PaperSpace", "o", [](T t) { return SpaceRef(t, Space::Paper); }},
          {"Name",       "s", [](T t) -> QVariant { return t.drawing->name; }}},
         {{"SaveAs",   "s", "", SaveAs, "一个文件名（s）"},
          {"Close",    "",  "", [](C c) { c.t.host->Close(*c.t.drawing); return Reply(c); }},
          {"Activate", "",  "", [](C c) { c.t.host->Activate(*c.t.drawing); return Reply(c); }}},
         SpaceNodes},

        {Node::Block, "Block",
         {{"Count", "i", [](T t) -> QVariant { return int(t.block->entities.size()); }},
          {"Name",  "s", [](T t) {
               return Text(t.space == Space::Model ? "*Model_Space" : "*Paper_Space"); }}},
         {{"AddLightWeightPolyline", "ad", "o", AddLightWeightPolyline, "一个 double 数组（ad）"},
          {"Item",                   "i",  "o", EntityItem, "一个整数下标", IntegerSignature}},
         EntityNodes},

        {Node::Entity, "LightWeightPolyline",
         {{"Coordinates", "ad", Coordinates},
          {"ObjectName",  "s",  [](T) { return Text("AcDbPolyline"); }}},
         {},
         [](T) { return QStringList{}; }},
    };
    // clang-format on
    return kinds;
}

const Kind &KindOf(Node node) {
    const std::vector<Kind> &kinds = Kinds();
    return *std::find_if(kinds.begin(), kinds.end(), [&](const Kind &k) { return k.node == node; });
}

Target Resolve(Host &host, const QString &path) {
    const Refusal gone{error::UnknownObject,
                       QStringLiteral("对象 %1 不存在（所在图形可能已关闭）").arg(path)};
    const std::optional<protocol::PathParts> parts = protocol::ParsePath(path);
    if (!parts) throw gone;
    Target t{&host, &KindOf(parts->node)};
    if (parts->node == Node::Application || parts->node == Node::Documents) return t;
    t.drawing = host.Find(parts->document);
    if (!t.drawing) throw gone;
    if (parts->node == Node::Document) return t;
    t.space = parts->space;
    t.block = t.space == Space::Model ? &t.drawing->modelSpace : &t.drawing->paperSpace;
    if (parts->node == Node::Block) return t;
    t.polyline = t.block->Find(parts->entity);
    if (!t.polyline) throw gone;
    return t;
}

template <class Member>
const Member *Lookup(const std::vector<Member> &members, const QString &name) {
    for (const Member &m : members)
        if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

void CheckArguments(const Method &method, const QDBusMessage &m) {
    const QString signature = m.signature();
    if (method.accepts ? method.accepts(signature) : signature == QLatin1String(method.in)) return;
    if (!method.needs)
        throw Refusal{error::InvalidArgs,
                      QStringLiteral("%1 不带参数，收到的签名为“%2”").arg(m.member(), signature)};
    throw Refusal{error::InvalidArgs,
                  QStringLiteral("%1 需要%2，收到的签名为“%3”")
                      .arg(QLatin1String(method.name), QString::fromUtf8(method.needs), signature)};
}

QDBusMessage Properties(const QDBusMessage &m, const Target &t) {
    const QList<QVariant> args = m.arguments();
    const QString member = m.member();
    const auto checkInterface = [&](const QString &iface) {
        // An empty interface name means "any": D-Bus lets a caller leave it out.
        if (!iface.isEmpty() && iface != QLatin1String(protocol::Interface))
            throw Refusal{error::UnknownInterface, QStringLiteral("对象没有接口“%1”").arg(iface)};
    };
    const auto property = [&](const QString &name) -> const Property & {
        const Property *p = Lookup(t.kind->properties, name);
        if (!p)
            throw Refusal{
                error::UnknownProperty,
                QStringLiteral("%1 对象没有属性“%2”").arg(QLatin1String(t.kind->name), name)};
        return *p;
    };

    if (member == QLatin1String("Get") && m.signature() == QLatin1String("ss")) {
        checkInterface(args[0].toString());
        const Property &p = property(args[1].toString());
        return m.createReply(QVariant::fromValue(QDBusVariant(p.get(t))));
    }
    if (member == QLatin1String("GetAll") && m.signature() == QLatin1String("s")) {
        checkInterface(args[0].toString());
        QVariantMap all;
        for (const Property &p : t.kind->properties) {
            try {
                all.insert(QLatin1String(p.name), p.get(t));
            } catch (const Refusal &) {
                // A property that cannot be read now (no active drawing) is left out.
            }
        }
        return m.createReply(QVariant::fromValue(all));
    }
    if (member == QLatin1String("Set") && m.signature() == QLatin1String("ssv")) {
        checkInterface(args[0].toString());
        const Property &p = property(args[1].toString());
        if (!p.set)
            throw Refusal{error::PropertyReadOnly,
                          QStringLiteral("属性 %1 是只读的").arg(QLatin1String(p.name))};
        p.set(t, args[2].value<QDBusVariant>().variant());
        return m.createReply();
    }
    throw Refusal{error::UnknownMethod,
                  QStringLiteral("接口 org.freedesktop.DBus.Properties 没有签名为“%2”的方法 %1")
                      .arg(member, m.signature())};
}

QDBusMessage Invoke(const QDBusMessage &m, const Target &t, const std::function<void()> &quit) {
    const Method *method = Lookup(t.kind->methods, m.member());
    if (!method)
        throw Refusal{
            error::UnknownMethod,
            QStringLiteral("%1 对象没有方法“%2”").arg(QLatin1String(t.kind->name), m.member())};
    CheckArguments(*method, m);
    return method->call(Call{t, m, quit});
}

} // namespace

Dispatch::Dispatch(Host &host, std::function<void()> quit, QObject *parent)
    : QDBusVirtualObject(parent), host_(host), quit_(std::move(quit)) {}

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
        QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(protocol::Interface));
    for (const Property &p : t.kind->properties)
        xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(QLatin1String(p.name), QLatin1String(p.type),
                        p.set ? QStringLiteral("readwrite") : QStringLiteral("read"));
    for (const Method &m : t.kind->methods) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(m.name));
        if (*m.in)
            xml += QStringLiteral("      <arg direction=\"in\" type=\"%1\"/>\n")
                       .arg(QLatin1String(m.in));
        if (*m.out)
            xml += QStringLiteral("      <arg direction=\"out\" type=\"%1\"/>\n")
                       .arg(QLatin1String(m.out));
        xml += QStringLiteral("    </method>\n");
    }
    xml += QStringLiteral("  </interface>\n");
    // Child nodes, so a browser can walk the tree.
    for (const QString &child : t.kind->children(t))
        xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child);
    return xml;
}

bool Dispatch::handleMessage(const QDBusMessage &message, const QDBusConnection &connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    const bool properties = interface == QLatin1String(protocol::PropertiesInterface);
    // Introspection and the peer interface are Qt's to answer.
    if (!properties && !interface.isEmpty() && interface != QLatin1String(protocol::Interface))
        return false;

    QDBusMessage reply;
    try {
        const Target t = Resolve(host_, message.path());
        reply = properties ? Properties(message, t) : Invoke(message, t, quit_);
    } catch (const Refusal &r) {
        reply = message.createErrorReply(r.name, r.text);
    }
    if (message.isReplyRequired()) connection.send(reply);
    return true;
}

} // namespace cadhost
