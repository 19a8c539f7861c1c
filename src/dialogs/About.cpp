/*
 * Builds the About box: name, version and purpose, a web link, a support address and a Close
 * button. Both addresses use TLinkLabel, which turns Enter and Space into the same linkActivated
 * signal that a mouse click sends, so one handler serves both. Whether the mail address is a link
 * is settled once, in the constructor, and kept in mailLive_.
 */
#include "dialogs/About.h"

#include "ui/Links.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Escaping keeps a quote or "&" in the target from breaking the markup. Both values go into one
// arg() call, so a "%2" inside the target is not taken for a placeholder.
QString linkText(const QString& caption, const QString& target) {
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(target.toHtmlEscaped(), caption.toHtmlEscaped());
}

// A label that holds one link: Tab stops on it once and goes on (a plain
// link label keeps Tab to walk its links), and Enter or Space opens it.
class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            // The label does not hand out its link target, so it is taken from its own text. The
            // first href is enough, as the label holds one link.
            static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
            const QRegularExpressionMatch m = href.match(text());
            if (m.hasMatch()) {
                Q_EMIT linkActivated(m.captured(1));
                return;
            }
        }
        // Other keys, and labels whose text holds no link, get the usual handling.
        QLabel::keyPressEvent(event);
    }
};

} // namespace

QUrl TAbout::WebPage() {
    return QUrl(QStringLiteral("https://vardel.example.org/"));
}

QString TAbout::SupportAddress() {
    return QStringLiteral("support@vardel.example.org");
}

TAbout::TAbout(QWidget* parent, std::optional<bool> mailAvailable) : QDialog(parent) {
    setObjectName(QStringLiteral("TAbout"));
    setWindowTitle(tr("About..."));
    setModal(true);

    auto* name = new QLabel(tr("Vardel"), this);
    name->setObjectName(QStringLiteral("LName"));
    QFont font = name->font();
    font.setBold(true);
    // Scales the desktop's own font size instead of fixing one: 10 points become 15.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    name->setFont(font);
    auto* version = new QLabel(tr("Version 1.19"), this);
    version->setObjectName(QStringLiteral("LVersion"));
    auto* purpose =
        new QLabel(tr("Makes and restores backup copies of an installed Windows system."), this);
    purpose->setObjectName(QStringLiteral("LPurpose"));
    purpose->setWordWrap(true);

    const QString web = WebPage().toString();
    auto* webLabel = new TLinkLabel(linkText(web, web), this);
    webLabel->setObjectName(QStringLiteral("LWeb"));
    webLabel->setAccessibleName(web);
    // Keyboard access to links also lets the label take the focus, without which Tab would pass it
    // by and keyPressEvent would not be reached.
    webLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    webLabel->setCursor(Qt::PointingHandCursor);
    connect(webLabel, &QLabel::linkActivated, this, [this] { LWebClick(); });

    // The support address is a link only when a mail program can take it.
    mailLive_ = mailAvailable ? *mailAvailable : ui::MailClientAvailable();
    auto* mail = new TLinkLabel(this);
    mail->setObjectName(QStringLiteral("LMail"));
    mail->setAccessibleName(SupportAddress());
    if (mailLive_) {
        mail->setText(linkText(SupportAddress(), QStringLiteral("mailto:") + SupportAddress()));
        mail->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        mail->setCursor(Qt::PointingHandCursor);
        connect(mail, &QLabel::linkActivated, this, [this] { LMailClick(); });
    } else {
        // Plain text with the default flags: it takes no focus and sends no linkActivated.
        mail->setText(SupportAddress());
    }

    auto* close = new QPushButton(tr("&Close"), this);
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
    layout->addWidget(webLabel);
    layout->addWidget(mail);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Ties the dialog to the size its contents need, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAbout::LWebClick() {
    ui::OpenWebLink(WebPage(), this);
}

void TAbout::LMailClick() {
    // The method is public and can be called without a click, so it checks for itself that the
    // link is live.
    if (mailLive_)
        ui::OpenMailLink(SupportAddress(), tr("Vardel"), this);
}
