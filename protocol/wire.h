#pragma once
// Basic D-Bus values in their Qt types, read the same way by both ends from
// libdbus: the tool's replies and cadhost's call arguments.
#include <QString>
#include <QVariant>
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

} // namespace protocol
