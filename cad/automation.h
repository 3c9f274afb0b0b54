#pragma once
// Late-bound automation objects over the D-Bus session bus: the stand-in for
// COM's GetObject, CreateObject and IDispatch on a desktop that has neither.
//
// A class name ("autocad.Application") maps to one well-known bus name (see
// BusName). The class's object is the path "/" of that name's owner; every
// other object it hands out travels as an object path of the same owner. A
// reference names the owner's unique connection name, so a reference to a
// program that has gone fails instead of reaching a newer instance.
//
// Every automation object answers one generic interface (protocol::Interface):
// methods by member name, properties through org.freedesktop.DBus.Properties.
// Member names are looked up by the serving program, case-insensitively.
//
// Every call blocks (without running the caller's event loop) for at most the
// timeout set here, in every phase: connecting to the bus and registering
// (each within the call timeout), starting a program (the start timeout),
// each call, and reconnecting after the bus or the program went away. It
// never starts a program by accident, and turns any failure into an
// AutomationError whose description a user can read and which says which
// step did not answer. A call on an object that times out is given up: the
// program is told (Abandon with the call's serial), so what the call did is
// taken out again when it is carried out late.
//
// The calls share one connection of their own; call from one thread only.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>
#include <string>
#include <utility>

namespace automation {

// A failed automation call. what() and Description() give the text a user is
// shown: a Chinese account of what was attempted, then the D-Bus error
// message. ErrorName() is the D-Bus error name, for code that must tell
// failures apart (e.g. "org.freedesktop.DBus.Error.NameHasNoOwner").
class AutomationError : public std::runtime_error {
public:
    AutomationError(const QString &description, const QString &errorName = {});
    QString Description() const { return description_; }
    QString ErrorName() const { return errorName_; }

private:
    QString description_;
    QString errorName_;
};

// A reference to one automation object, or empty. Copies refer to the same
// object. A default-constructed Object is empty, and every call on an empty
// object throws AutomationError, as a call through an unset object variable
// does.
class Object {
public:
    Object() = default;
    Object(QString owner, QString path) : owner_(std::move(owner)), path_(std::move(path)) {}

    bool IsEmpty() const { return owner_.isEmpty(); }
    // The unique bus name of the program that serves the object (":1.42").
    const QString &Owner() const { return owner_; }
    // The object's path inside that program ("/Documents/1/ModelSpace").
    const QString &Path() const { return path_; }

    // Property read. References come back as Object, lists of doubles as
    // QList<double>, other arrays as QVariantList, dictionaries as QVariantMap.
    QVariant Get(const QString &property) const;
    // Property write. An Object argument travels as its object path.
    void Put(const QString &property, const QVariant &value) const;
    // Method call by member name. A QList<double> argument travels as "ad".
    // Returns the first value of the reply (invalid when there is none),
    // converted as for Get.
    QVariant Call(const QString &method, const QVariantList &arguments = {}) const;

    friend bool operator==(const Object &, const Object &) = default;

private:
    QString owner_;
    QString path_;
};

// The well-known bus name of a class, by the rule both ends share
// (protocol::BusName): "autocad.Application" ->
// "local.progid.autocad.application". Throws AutomationError for an empty
// class name or an empty element.
QString BusName(const QString &className);

// The running object of the class: its bus name has an owner. Never starts
// anything; throws AutomationError when no program serves the class.
Object GetObject(const QString &className);
Object GetObject(const std::string &className);

// A new object of the class: asks the bus to start the program registered
// for it (D-Bus activation through a .service file), which returns once the
// program owns the name. The bus daemon owns the started process, so it keeps
// running after the caller ends. A program that already runs is reused, as a
// single-instance server is under COM. Throws AutomationError when no program
// is registered or it fails to start.
Object CreateObject(const QString &className);
Object CreateObject(const std::string &className);

// The value as an object reference; AutomationError ("类型不匹配") when it is
// none.
Object AsObject(const QVariant &value);

// Bounds on each call, in milliseconds: calls on objects, and starting a
// program (which includes its start-up).
struct Timeouts {
    int call = 3000;
    int start = 20000;
};
Timeouts GetTimeouts();
void SetTimeouts(Timeouts timeouts);

} // namespace automation

Q_DECLARE_METATYPE(automation::Object)
