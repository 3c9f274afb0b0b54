// cadhost: a stand-in CAD program. It serves the class "autocad.Application"
// on the session bus and starts with one empty drawing. Started by a user it
// shows its window at once; started for automation (--automation, as the bus
// does) it stays hidden until a client sets Visible.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusError>
#include <cstdio>

#include "banjin_version.h"
#include "cadhost/dispatch.h"
#include "cadhost/drawing.h"
#include "cadhost/mainwindow.h"
#include "protocol/protocol.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cadhost"));
    QApplication::setApplicationVersion(QStringLiteral(BANJIN_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Stand-in CAD program serving autocad.Application on the session bus"));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption automationStart(
        QStringLiteral("automation"),
        QStringLiteral("Start hidden, for a client that will set Visible."));
    options.addOption(automationStart);
    options.process(app);

    cadhost::Host host;
    host.NewDrawing();
    cadhost::MainWindow window(host);
    QObject::connect(&window, &cadhost::MainWindow::QuitRequested, &app, &QApplication::quit);
    cadhost::Dispatch dispatch(
        host, [] { QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cadhost: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // Without its bus there is nobody to serve: leave, rather than linger as
    // an orphan holding its parent's output open.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), &app,
                SLOT(quit()));
    // The objects first, so a client that sees the name finds them.
    if (!bus.registerVirtualObject(protocol::ApplicationPath(), &dispatch,
                                   QDBusConnection::SubPath)) {
        std::fprintf(stderr, "cadhost: cannot register objects: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The class name is a constant the rule always maps.
    const QString name = *protocol::BusName(QString::fromLatin1(protocol::ApplicationClass));
    if (!bus.registerService(name)) {
        std::fprintf(stderr, "cadhost: %s is already served: %s\n", qPrintable(name),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    if (!options.isSet(automationStart)) host.SetVisible(true);
    return app.exec();
}
