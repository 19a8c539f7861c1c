// The About box: its links open through the desktop, a failure is a warning
// box, and the mail address is a link only when a mail program can take it.

#include "dialogs/About.h"

#include "ui/Links.h"
#include "ui/Messages.h"

#include <QApplication>
#include <QLabel>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Decodes the literal as UTF-8, so the expected texts below compare as QString with what the
// dialog holds.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The opener installed here records each URL and answers with `opens`, so no browser starts and a
// test chooses success or failure. `scope` refers to `messages`, so `messages` must be declared
// first.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return opens;
        });
    }
    // The opener's lambda holds `this`; left installed, it would outlive the fixture.
    void TearDown() override { ui::SetUrlOpener({}); }

    bool opens = true;
    QList<QUrl> opened;
    ui::TScriptedMessages messages;
    ui::ScopedMessages scope{messages};
};

TEST_F(AboutTest, LinksOpenTheWebPageAndAMailWithTheProductAsSubject) {
    TAbout about(nullptr, true);
    EXPECT_TRUE(about.mailLinkLive());
    about.LWebClick();
    about.LMailClick();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], TAbout::WebPage());
    EXPECT_EQ(opened[1].scheme(), S("mailto"));
    EXPECT_EQ(opened[1].path(), TAbout::SupportAddress());
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue(S("subject")), S("Vardel"));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(AboutTest, AFailedStartIsAWarning) {
    opens = false;
    TAbout about(nullptr, true);
    about.LWebClick();
    // Both handlers fail, so two boxes are recorded, the one for the web page first.
    about.LMailClick();
    EXPECT_EQ(messages.Texts(), (QStringList{S("Error: can't start Web-browser."),
                                             S("Error: can't start mail client.")}));
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[0].caption, S("VDL: Error"));
    EXPECT_EQ(messages.shown[0].icon, ui::MsgIcon::Warning);
}

TEST_F(AboutTest, WithoutAMailProgramTheAddressIsPlainText) {
    TAbout about(nullptr, false);
    EXPECT_FALSE(about.mailLinkLive());
    auto* mail = about.findChild<QLabel*>(S("LMail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->text(), TAbout::SupportAddress());
    // The handler is called directly although the label is plain text: even then it must neither
    // open a URL nor show a box.
    about.LMailClick();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(messages.shown.isEmpty());
}

} // namespace
