/*
 * Derives a socket path from the program folder, listens on it in the running wizard and talks to
 * it from a second start. Both sides get the path from ServerName, so they meet without sharing
 * anything else. The exchange is one line each way: BringForward sends kForward, onConnection
 * answers kAnswer and then emits forwardRequested. Listen removes a socket of the same name first,
 * so it may run only under the instance lock.
 */
#include "ui/WizardChannel.h"

#include "ui/ProgramFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace ui {

namespace {

// Both messages end in a newline because the readers wait for canReadLine, which stays false until
// a whole line is there.
const QByteArray kForward = "forward\n";
const QByteArray kAnswer = "ok\n";

} // namespace

TWizardChannel::TWizardChannel(const QString& hostFolder, QObject* parent)
    : QObject(parent), name_(ServerName(hostFolder)) {}

TWizardChannel::~TWizardChannel() = default;

QString TWizardChannel::ServerName(const QString& hostFolder) {
    const QString folder = hostFolder.isEmpty() ? ProgramHostFolder() : hostFolder;
    // Links to one folder resolve to the same path and so to the same socket. For a folder that
    // does not exist the result is empty, and the path as given is hashed.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    // The user's runtime folder is the user's alone; the temporary folder
    // is shared, so the name carries the user too.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    // With user id 1000 and /run/user/1000 this gives /run/user/1000/vardel-1000- and 16 hex
    // digits.
    return base + QStringLiteral("/vardel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool TWizardChannel::Listen() {
    // A repeated call changes nothing, so newConnection is not connected twice.
    if (server_ && server_->isListening())
        return true;
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the instance lock: a socket of that name was left by
    // a wizard that ended without removing it.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &TWizardChannel::onConnection);
    return true;
}

void TWizardChannel::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() != kForward)
                    continue;
                socket->write(kAnswer);
                socket->flush();
                Q_EMIT forwardRequested();
            }
        });
    }
}

bool TWizardChannel::BringForward(const QString& hostFolder, int milliseconds) {
    const QString name = ServerName(hostFolder);
    // One deadline covers all attempts. The waits below get at least 1 ms, and the loop body runs
    // once even when `milliseconds` is 0.
    const QDeadlineTimer deadline(milliseconds);
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kForward);
            socket.flush();
            // Ends with a full line, a closed connection or a wait that ran out.
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
                   socket.waitForReadyRead(
                       static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            }
            if (socket.canReadLine() && socket.readLine() == kAnswer)
                return true;
            if (deadline.hasExpired())
                return false;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace ui
