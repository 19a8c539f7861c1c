/*
 * Passes web and mail URLs to one replaceable opener and turns unusable input or a refused URL
 * into an error box and false. The test for a mail client bypasses the opener: it runs a desktop
 * tool and shows no box.
 */
#include "ui/Links.h"

#include "ui/Messages.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrlQuery>

namespace ui {

namespace {

UrlOpener& opener() {
    static UrlOpener current;
    return current;
}

bool open(const QUrl& url) {
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

bool OpenWebLink(const QUrl& url, QWidget* parent) {
    // An invalid URL goes straight to the error box, without reaching the opener.
    if (url.isValid() && open(url))
        return true;
    ShowErrorWarning(QStringLiteral("Error: can't start Web-browser."), parent);
    return false;
}

QUrl MailUrl(const QString& address, const QString& subject) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    // With an empty subject the URL ends after the address, without "?subject=".
    if (!subject.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("subject"), subject);
        url.setQuery(query);
    }
    return url;
}

bool OpenMailLink(const QString& address, const QString& subject, QWidget* parent) {
    if (!address.isEmpty() && open(MailUrl(address, subject)))
        return true;
    ShowErrorWarning(QStringLiteral("Error: can't start mail client."), parent);
    return false;
}

bool MailClientAvailable() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    // The waits block the caller: 2 s to start, 5 s to finish and 1 s after a kill, so 8 s at
    // worst.
    if (!query.waitForStarted(2000))
        return false;
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // Exit code 0 with blank output still means that no program is named.
    return !QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty();
}

void SetUrlOpener(UrlOpener opener_) {
    opener() = std::move(opener_);
}

} // namespace ui
