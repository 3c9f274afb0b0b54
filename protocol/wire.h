#pragma once
// What both ends do with libdbus the same way: basic D-Bus values in their
// Qt types (the tool's replies, cadhost's call arguments), and a call whose
// wait for its reply is bounded in every phase.
#include <QElapsedTimer>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <dbus/dbus.h>

namespace protocol {

// The argument at it when it is of a basic type: integers keep their width
// and sign, strings, object paths and signatures come as QString. Invalid for
// a container, and for a file descriptor, which stays in its message.
inline QVariant BasicValue(DBusMessageIter &it) {
    const int type = dbus_message_iter_get_arg_type(&it);
    if (!dbus_type_is_basic(type) || type == DBUS_TYPE_UNIX_FD) return {};
    DBusBasicValue v{};
    dbus_message_iter_get_basic(&it, &v);
    switch (type) {
    case DBUS_TYPE_BYTE:
        return QVariant::fromValue(static_cast<uchar>(v.byt));
    case DBUS_TYPE_BOOLEAN:
        return bool(v.bool_val);
    case DBUS_TYPE_INT16:
        return QVariant::fromValue(static_cast<short>(v.i16));
    case DBUS_TYPE_UINT16:
        return QVariant::fromValue(static_cast<ushort>(v.u16));
    case DBUS_TYPE_INT32:
        return static_cast<int>(v.i32);
    case DBUS_TYPE_UINT32:
        return static_cast<uint>(v.u32);
    case DBUS_TYPE_INT64:
        return static_cast<qlonglong>(v.i64);
    case DBUS_TYPE_UINT64:
        return static_cast<qulonglong>(v.u64);
    case DBUS_TYPE_DOUBLE:
        return v.dbl;
    default: // string, object path, signature
        return v.str ? QString::fromUtf8(v.str) : QString();
    }
}

// How a call sent by Exchange ended.
enum class Exchanged {
    Replied,      // the reply (an error reply too) is in *reply
    NoReply,      // none in time, or the connection went meanwhile; the call is forgotten
    NoMemory,     // it could not even be queued
    Disconnected, // the connection was gone before it was sent
};

// Sends the call and waits for its reply until timeout ms have passed,
// driving the connection itself: one bounded poll at a time, never an event
// loop. The clock is ours, not libdbus's: its own timeout starts only once
// the call is on the wire, and a daemon that never finishes authenticating
// would keep it off the wire for ever.
inline Exchanged Exchange(DBusConnection *c, DBusMessage *call, int timeout, DBusMessage **reply) {
    *reply = nullptr;
    DBusPendingCall *pending = nullptr;
    if (!dbus_connection_send_with_reply(c, call, &pending, DBUS_TIMEOUT_INFINITE))
        return Exchanged::NoMemory;
    if (!pending) return Exchanged::Disconnected;
    QElapsedTimer clock;
    clock.start();
    while (!dbus_pending_call_get_completed(pending) && dbus_connection_get_is_connected(c)) {
        const qint64 left = timeout - clock.elapsed();
        if (left <= 0) break;
        dbus_connection_read_write_dispatch(c, static_cast<int>(std::min<qint64>(left, INT_MAX)));
    }
    if (dbus_pending_call_get_completed(pending))
        *reply = dbus_pending_call_steal_reply(pending);
    else
        dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
    return *reply ? Exchanged::Replied : Exchanged::NoReply;
}

} // namespace protocol
