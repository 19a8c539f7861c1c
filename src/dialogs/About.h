#pragma once
// TAbout: the About box with the product's name and version, a link to its
// web page and, when the desktop has a mail program, a link that writes to
// its support address.

#include <QDialog>
#include <QString>
#include <QUrl>
#include <optional>

class TAbout : public QDialog {
    Q_OBJECT
public:
    static QUrl WebPage();
    static QString SupportAddress();

    // `mailAvailable`: whether a mail program can take the address; asked of
    // the desktop when not given.
    explicit TAbout(QWidget* parent = nullptr, std::optional<bool> mailAvailable = std::nullopt);

    // The mail label is a live link.
    bool mailLinkLive() const { return mailLive_; }

    void LWebClick();
    void LMailClick();

private:
    bool mailLive_ = false;
};
