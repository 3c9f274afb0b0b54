#pragma once
// The host's automation objects on the bus. One virtual object serves every
// path, so any member can answer with an error reply and member names match
// case-insensitively, as late-bound callers expect.
//
// clang-format off
//   /                               Application  Visible, ActiveDocument, Documents, Name; Quit()
//   /Documents                      Documents    Count; Add(), Item(i)
//   /Documents/<n>                  Document     ModelSpace, PaperSpace, Name;
//                                                SaveAs(path), Close(), Activate()
//   /Documents/<n>/ModelSpace       Block        Count, Name; AddLightWeightPolyline(ad), Item(i)
//   /Documents/<n>/PaperSpace       Block        (as above)
//   /Documents/<n>/ModelSpace/<id>  LightWeightPolyline  Coordinates, ObjectName
// clang-format on
//
// Each kind is one table in dispatch.cpp; introspection, the properties
// interface and method calls all walk it. Methods are on protocol::Interface,
// properties through org.freedesktop.DBus.Properties with that interface name.
#include <QDBusVirtualObject>
#include <functional>

#include "cadhost/drawing.h"

namespace cadhost {

class Dispatch : public QDBusVirtualObject {
    Q_OBJECT
public:
    // quit ends the program (the Application's Quit method).
    Dispatch(Host &host, std::function<void()> quit, QObject *parent = nullptr);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    Host &host_;
    std::function<void()> quit_;
};

} // namespace cadhost
