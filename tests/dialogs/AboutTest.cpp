// The About box: its links open through the desktop, a failure is a warning,
// and the mail address is a link only when a mail program can take it.

#include "dialogs/About.h"

#include <QApplication>
#include <QLabel>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_dialogs";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

struct Desktop {
    bool opens = true;
    bool mail = true;
    QList<QUrl> opened;
    QStringList warnings;

    TAboutLinks links() {
        TAboutLinks l;
        l.Open = [this](const QUrl& url) {
            opened << url;
            return opens;
        };
        l.MailAvailable = [this] { return mail; };
        l.Warn = [this](QWidget*, const QString& text) { warnings << text; };
        return l;
    }
};

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    Desktop desktop;
};

TEST_F(AboutTest, LinksOpenTheWebPageAndAMailWithTheProductAsSubject) {
    TAbout about(desktop.links());
    EXPECT_TRUE(about.mailLinkLive());
    about.LWebClick();
    about.LMailClick();
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0], TAbout::WebPage());
    EXPECT_EQ(desktop.opened[1].scheme(), S("mailto"));
    EXPECT_EQ(desktop.opened[1].path(), TAbout::SupportAddress());
    EXPECT_EQ(QUrlQuery(desktop.opened[1]).queryItemValue(S("subject")), S("Vardel"));
    EXPECT_TRUE(desktop.warnings.isEmpty());
}

TEST_F(AboutTest, AFailedStartIsAWarning) {
    desktop.opens = false;
    TAbout about(desktop.links());
    about.LWebClick();
    about.LMailClick();
    EXPECT_EQ(desktop.warnings, (QStringList{S("Error: can't start Web-browser."),
                                             S("Error: can't start mail client.")}));
}

TEST_F(AboutTest, WithoutAMailProgramTheAddressIsPlainText) {
    desktop.mail = false;
    TAbout about(desktop.links());
    EXPECT_FALSE(about.mailLinkLive());
    auto* mail = about.findChild<QLabel*>(S("LMail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->text(), TAbout::SupportAddress());
    about.LMailClick();
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(desktop.warnings.isEmpty());
}

} // namespace
