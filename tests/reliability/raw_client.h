#pragma once
// A bus client on libdbus directly, for what the automation layer never
// sends: lists of millions of vertices from many connections at once, file
// descriptors, altered messages. One connection per object, used by one
// thread at a time.
#include <QByteArray>
#include <QString>
#include <dbus/dbus.h>
#include <string>
#include <vector>

namespace reliability {

// Owns one message reference.
struct Msg {
    DBusMessage *m = nullptr;
    explicit Msg(DBusMessage *message = nullptr) : m(message) {}
    Msg(Msg &&o) noexcept : m(o.m) { o.m = nullptr; }
    Msg &operator=(Msg &&o) noexcept {
        std::swap(m, o.m);
        return *this;
    }
    ~Msg() {
        if (m) dbus_message_unref(m);
    }
    explicit operator bool() const { return m != nullptr; }
    bool IsError() const { return m && dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_ERROR; }
    std::string ErrorName() const {
        const char *n = m ? dbus_message_get_error_name(m) : nullptr;
        return n ? n : "";
    }
};

class RawClient {
public:
    explicit RawClient(const QString &address) {
        DBusError e;
        dbus_error_init(&e);
        c_ = dbus_connection_open_private(address.toUtf8().constData(), &e);
        if (c_ && !dbus_bus_register(c_, &e)) {
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
            c_ = nullptr;
        }
        if (c_) dbus_connection_set_exit_on_disconnect(c_, false);
        dbus_error_free(&e);
    }
    ~RawClient() {
        if (!c_) return;
        dbus_connection_close(c_);
        dbus_connection_unref(c_);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool Ok() const { return c_ != nullptr; }
    DBusConnection *Connection() const { return c_; }
    std::string UniqueName() const { return dbus_bus_get_unique_name(c_); }

    // Sends and waits for the reply, an error reply included; an empty Msg
    // when none came within timeout.
    Msg Call(DBusMessage *call, int timeout) {
        DBusError e;
        dbus_error_init(&e);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(c_, call, timeout, &e);
        if (reply) return Msg(reply);
        if (dbus_error_has_name(&e, DBUS_ERROR_NO_REPLY) ||
            dbus_error_has_name(&e, DBUS_ERROR_TIMEOUT) || !dbus_error_is_set(&e)) {
            dbus_error_free(&e);
            return Msg();
        }
        // An error reply: hand it back as one.
        Msg error(dbus_message_new_error(call, e.name, e.message));
        dbus_error_free(&e);
        return error;
    }

    // Sends every call before waiting for any reply; the replies in the same
    // order, an empty Msg where none came within timeout.
    std::vector<Msg> CallAll(const std::vector<DBusMessage *> &calls, int timeout) {
        std::vector<DBusPendingCall *> pending;
        for (DBusMessage *call : calls) {
            DBusPendingCall *p = nullptr;
            dbus_connection_send_with_reply(c_, call, &p, timeout);
            pending.push_back(p);
        }
        std::vector<Msg> replies;
        for (DBusPendingCall *p : pending) {
            if (!p) {
                replies.emplace_back();
                continue;
            }
            dbus_pending_call_block(p);
            DBusMessage *reply = dbus_pending_call_steal_reply(p);
            dbus_pending_call_unref(p);
            Msg r(reply);
            // libdbus answers a call that timed out with an error of its own.
            if (r.ErrorName() == DBUS_ERROR_NO_REPLY) r = Msg();
            replies.push_back(std::move(r));
        }
        return replies;
    }

    // Queues without waiting; the serial the call went out with.
    dbus_uint32_t Send(DBusMessage *message) {
        dbus_uint32_t serial = 0;
        dbus_connection_send(c_, message, &serial);
        return serial;
    }
    void Flush() { dbus_connection_flush(c_); }

private:
    DBusConnection *c_ = nullptr;
};

inline Msg NewCall(const std::string &destination, const std::string &path,
                   const std::string &interface, const std::string &member) {
    return Msg(dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                            interface.empty() ? nullptr : interface.c_str(),
                                            member.c_str()));
}

inline bool AppendDoubles(DBusMessage *m, const std::vector<double> &values) {
    const double *data = values.data();
    return dbus_message_append_args(m, DBUS_TYPE_ARRAY, DBUS_TYPE_DOUBLE, &data,
                                    static_cast<int>(values.size()), DBUS_TYPE_INVALID);
}

// An array of count copies of one open file descriptor ("ah").
inline bool AppendDescriptors(DBusMessage *m, int fd, int count) {
    DBusMessageIter it, array;
    dbus_message_iter_init_append(m, &it);
    bool ok = dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "h", &array);
    for (int i = 0; ok && i < count; ++i)
        ok = dbus_message_iter_append_basic(&array, DBUS_TYPE_UNIX_FD, &fd);
    return ok && dbus_message_iter_close_container(&it, &array);
}

// The outline of a list of vertices, x and y alternating, all finite.
inline std::vector<double> Vertices(std::size_t count, double offset = 0) {
    std::vector<double> v(2 * count);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = offset + static_cast<double>(i % 1000);
    return v;
}

} // namespace reliability
