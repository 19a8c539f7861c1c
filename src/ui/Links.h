#pragma once
// Links to the web and to mail. A link that cannot be opened shows the
// program's error box ("Error: can't start Web-browser.", "Error: can't
// start mail client.") with the warning icon.
//
// Used on the UI thread only.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace ui {

// Opens a web page in the user's browser. False after the error box.
bool OpenWebLink(const QUrl& url, QWidget* parent = nullptr);
// Opens a new mail to `address` with `subject`. False after the error box.
bool OpenMailLink(const QString& address, const QString& subject, QWidget* parent = nullptr);
// The mailto: URL of OpenMailLink.
QUrl MailUrl(const QString& address, const QString& subject);

// True when the desktop names a program for mailto: links
// (`xdg-mime query default x-scheme-handler/mailto` answers a name).
bool MailClientAvailable();

// The opener of links: QDesktopServices::openUrl unless a test set another.
// An empty function restores it.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

} // namespace ui
