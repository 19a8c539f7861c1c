/*
 * Checks how web and mail links are opened and what the user is told when that fails. The fixture
 * replaces the URL opener with one that records each URL and gives a fixed answer, so no browser
 * or mail program starts. The mail client test changes PATH instead, so that the lookup meets a
 * script of its own.
 */
#include "ui/Links.h"

#include "support/QtPrinters.h"
#include "ui/Messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ui;

namespace {

class LinksTest : public ::testing::Test {
protected:
    // The installed opener captures this, so it has to go before the fixture does.
    void TearDown() override { SetUrlOpener({}); }

    // Records every URL and answers `works`.
    void openerAnswering(bool works) {
        SetUrlOpener([this, works](const QUrl& url) {
            opened_.append(url);
            return works;
        });
    }

    // Declared before scope_, which refers to it and must be destroyed first.
    TScriptedMessages messages_;
    ScopedMessages scope_{messages_};
    QList<QUrl> opened_;
};

TEST_F(LinksTest, OpenedLinkShowsNoBox) {
    openerAnswering(true);
    EXPECT_TRUE(OpenWebLink(QUrl(QStringLiteral("https://vardel.example/"))));
    EXPECT_TRUE(OpenMailLink(QStringLiteral("support@vardel.example"), QStringLiteral("Vardel")));
    ASSERT_EQ(opened_.size(), 2);
    // The address becomes the path of the URL and the title its subject query.
    EXPECT_EQ(opened_[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened_[1].path(), QStringLiteral("support@vardel.example"));
    EXPECT_EQ(opened_[1].query(), QStringLiteral("subject=Vardel"));
    EXPECT_TRUE(messages_.shown.isEmpty());
}

TEST_F(LinksTest, LinkThatCannotBeOpenedShowsTheWarningBox) {
    openerAnswering(false);
    EXPECT_FALSE(OpenWebLink(QUrl(QStringLiteral("https://vardel.example/"))));
    EXPECT_FALSE(OpenMailLink(QStringLiteral("support@vardel.example"), QStringLiteral("Vardel")));
    ASSERT_EQ(messages_.shown.size(), 2);
    EXPECT_EQ(messages_.Texts(), QStringList({QStringLiteral("Error: can't start Web-browser."),
                                              QStringLiteral("Error: can't start mail client.")}));
    for (const MessageBox& box : messages_.shown) {
        EXPECT_EQ(box.caption, QStringLiteral("VDL: Error"));
        EXPECT_EQ(box.icon, MsgIcon::Warning);
    }
}

// xdg-mime stand-ins first on PATH decide whether mail links are live.
TEST(MailClient, LiveOnlyWhenTheDesktopNamesAMailProgram) {
    // Every case overwrites PATH for the whole process, so the old value is kept for the end.
    const QByteArray path = qgetenv("PATH");
    // The second script succeeds but prints just a line break, so a zero exit status is not enough
    // to count as a mail program.
    const struct {
        const char* what;
        const char* script; // null: no xdg-mime at all
        bool available;
    } cases[] = {
        {"a mail program", "#!/bin/sh\necho thunderbird.desktop\n", true},
        {"nothing named", "#!/bin/sh\necho\n", false},
        {"query failing", "#!/bin/sh\nexit 4\n", false},
        {"no xdg-mime", nullptr, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir bin;
        if (c.script) {
            QFile f(bin.path() + QStringLiteral("/xdg-mime"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.script);
            // Closing writes out the buffered script, and Linux refuses to run a file that is
            // still open for writing.
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner);
        }
        // With no stand-in, PATH holds only the empty folder.
        qputenv("PATH", QFile::encodeName(bin.path()) + (c.script ? ":" + path : QByteArray()));
        EXPECT_EQ(MailClientAvailable(), c.available) << c.what;
    }
    qputenv("PATH", path);
}

} // namespace
