#pragma once
// TAbout: the About box with the product's name and version, a link to its
// web page and, when the desktop has a mail program, a link that writes to
// its support address.

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;

struct TAboutLinks {
    // Opens an address in the desktop's browser or mail program; false when
    // nothing could be started.
    std::function<bool(const QUrl& url)> Open;
    // Whether the desktop names a program for mail addresses.
    std::function<bool()> MailAvailable;
    // A warning box: caption "VDL: Error", warning icon.
    std::function<void(QWidget* parent, const QString& text)> Warn;
};

// The desktop's own: QDesktopServices, xdg-mime and a message box.
TAboutLinks DesktopLinks();

class TAbout : public QDialog {
    Q_OBJECT
public:
    static QUrl WebPage();
    static QString SupportAddress();

    explicit TAbout(TAboutLinks links, QWidget* parent = nullptr);

    // The mail label is a live link.
    bool mailLinkLive() const { return mailLive_; }

    void LWebClick();
    void LMailClick();

private:
    TAboutLinks links_;
    bool mailLive_ = false;
};
