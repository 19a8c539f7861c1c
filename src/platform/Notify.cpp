/*
 * Shows a desktop notification by running a helper program with the address of the session bus in
 * its environment. Notify first settles the bus and gives up without one, then runs notify-send,
 * or gdbus when notify-send is not found. Only the gdbus way needs its texts quoted by
 * variantString.
 */
#include "platform/Notify.h"

#include "platform/Process.h"

#include <QFileInfo>
#include <unistd.h>

namespace host {

namespace {

// The session bus the notification goes to: the environment's, else the
// user's bus at its usual place; empty when there is none.
QString sessionBus() {
    const QString given = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!given.isEmpty())
        return given;
    QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    const QString bus = runtime + QStringLiteral("/bus");
    const QFileInfo info(bus);
    // Only an entry owned by the running user counts as the user's bus.
    if (!info.exists() || info.isDir() || info.ownerId() != ::getuid())
        return {};
    return QStringLiteral("unix:path=") + bus;
}

// A text as a string of GVariant's text form, which gdbus reads.
QString variantString(const QString& text) {
    // The text a"b becomes "a\"b", and a line break becomes the two characters \n, so the text
    // stays one string literal.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

bool Notify(const QString& summary, const QString& body) {
    const QString bus = sessionBus();
    if (bus.isEmpty())
        return false;
    ProcessOptions options;
    // Set for the child only; this process keeps its own environment.
    options.environment = {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus}};
    options.discardOutput = true;
    // RunProcess kills a helper that takes longer than five seconds, and the notification then
    // counts as failed.
    options.timeLimitMs = 5000;
    const QString notifySend = FindProgram(QStringLiteral("notify-send"));
    if (!notifySend.isEmpty()) {
        const ProcessResult r = RunProcess(
            notifySend,
            {QStringLiteral("--app-name=Vardel"), QStringLiteral("--icon=vardel"), summary, body},
            options);
        // The answer is final: when notify-send is installed but fails, gdbus is not tried.
        return r.started && !r.timedOut && r.exitCode == 0;
    }
    const QString gdbus = FindProgram(QStringLiteral("gdbus"));
    if (gdbus.isEmpty())
        return false;
    // The arguments after the method name follow the order of Notify's parameters: program name, 0
    // for replacing no earlier notification, icon, summary, body, no actions, no hints, and -1 to
    // leave the display time to the service.
    const ProcessResult r = RunProcess(
        gdbus,
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("--object-path"),
         QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("--method"),
         QStringLiteral("org.freedesktop.Notifications.Notify"),
         variantString(QStringLiteral("Vardel")), QStringLiteral("0"),
         variantString(QStringLiteral("vardel")), variantString(summary), variantString(body),
         QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("-1")},
        options);
    return r.started && !r.timedOut && r.exitCode == 0;
}

} // namespace host
