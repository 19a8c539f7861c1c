#include "dialogs/About.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

QString tr(const char* text) {
    return QString::fromUtf8(text);
}

QString linkText(const QString& caption, const QString& target) {
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(target.toHtmlEscaped(), caption.toHtmlEscaped());
}

} // namespace

TAboutLinks DesktopLinks() {
    TAboutLinks links;
    links.Open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    links.MailAvailable = [] {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty())
            return false;
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("x-scheme-handler/mailto")});
        if (!query.waitForFinished(5000) || query.exitCode() != 0)
            return false;
        return !query.readAllStandardOutput().trimmed().isEmpty();
    };
    links.Warn = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Warning, tr("VDL: Error"), text, QMessageBox::Ok, parent);
        box.exec();
    };
    return links;
}

QUrl TAbout::WebPage() {
    return QUrl(QStringLiteral("https://vardel.example.org/"));
}

QString TAbout::SupportAddress() {
    return QStringLiteral("support@vardel.example.org");
}

TAbout::TAbout(TAboutLinks links, QWidget* parent) : QDialog(parent), links_(std::move(links)) {
    setObjectName(QStringLiteral("TAbout"));
    setWindowTitle(tr("About..."));
    setModal(true);

    auto* name = new QLabel(tr("Vardel"), this);
    name->setObjectName(QStringLiteral("LName"));
    QFont font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    name->setFont(font);
    auto* version = new QLabel(tr("Version 1.19"), this);
    version->setObjectName(QStringLiteral("LVersion"));
    auto* purpose =
        new QLabel(tr("Backup copies of an installed Windows system, made and restored."), this);
    purpose->setObjectName(QStringLiteral("LPurpose"));
    purpose->setWordWrap(true);

    auto* web = new QLabel(linkText(WebPage().toString(), WebPage().toString()), this);
    web->setObjectName(QStringLiteral("LWeb"));
    web->setAccessibleName(WebPage().toString());
    web->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    web->setCursor(Qt::PointingHandCursor);
    connect(web, &QLabel::linkActivated, this, [this] { LWebClick(); });

    // The support address is a link only when a mail program can take it.
    mailLive_ = links_.MailAvailable && links_.MailAvailable();
    auto* mail = new QLabel(this);
    mail->setObjectName(QStringLiteral("LMail"));
    mail->setAccessibleName(SupportAddress());
    if (mailLive_) {
        mail->setText(linkText(SupportAddress(), QStringLiteral("mailto:") + SupportAddress()));
        mail->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        mail->setCursor(Qt::PointingHandCursor);
        connect(mail, &QLabel::linkActivated, this, [this] { LMailClick(); });
    } else {
        mail->setText(SupportAddress());
    }

    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("BClose"));
    close->setAccessibleName(tr("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(purpose);
    layout->addSpacing(8);
    layout->addWidget(web);
    layout->addWidget(mail);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAbout::LWebClick() {
    if (!(links_.Open && links_.Open(WebPage())) && links_.Warn)
        links_.Warn(this, tr("Error: can't start Web-browser."));
}

void TAbout::LMailClick() {
    if (!mailLive_)
        return;
    QUrl url(QStringLiteral("mailto:") + SupportAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), tr("Vardel"));
    url.setQuery(query);
    if (!(links_.Open && links_.Open(url)) && links_.Warn)
        links_.Warn(this, tr("Error: can't start mail client."));
}
