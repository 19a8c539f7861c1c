#pragma once
// One wizard per program folder. The running wizard listens on a local
// socket named after its program folder; a second start of the program asks
// it to come forward and ends, so that two wizards never hold the settings
// at once. The socket's name comes from the program folder, so wizards of
// other installations run beside each other.

#include <QObject>
#include <QString>

class QLocalServer;

namespace ui {

class TWizardChannel : public QObject {
    Q_OBJECT
public:
    // The channel of the program folder `hostFolder` (empty: this program's).
    explicit TWizardChannel(const QString& hostFolder = QString(), QObject* parent = nullptr);
    ~TWizardChannel() override;

    // The running wizard listens. Whoever calls this holds the instance lock
    // of the folder: a socket left by a wizard that died is removed first.
    // False when it cannot listen.
    bool Listen();

    // A second start: asks the wizard of the program folder to come forward,
    // trying for up to `milliseconds` (a wizard that starts may not listen
    // yet). True when it answered.
    static bool BringForward(const QString& hostFolder, int milliseconds);

    // The socket's path for the program folder `hostFolder` (empty: this
    // program's): in the user's runtime folder, else the temporary folder.
    static QString ServerName(const QString& hostFolder = QString());

Q_SIGNALS:
    // A second start asked the wizard to come forward.
    void forwardRequested();

private:
    void onConnection();

    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace ui
