// The profile dialogs and the confirmation questions, driven as a user
// drives them: names typed and buttons clicked through scripted dialogs,
// boxes answered through scripted messages, profile files on a mapped drive.

#include "dialogs/Profile.h"

#include "dialogs/Question.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsTestSupport.h"
#include "support/TempDrive.h"
#include "ui/Messages.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using settingstest::ScopedProgramFolder;
using testsupport::TempDrive;

namespace {

// Decodes the literal as UTF-8, so names and expected texts compare as QString.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Finds a widget by object name anywhere below the parent. A missing one is a non-fatal failure
// that prints the name, because a function that returns a value cannot use ASSERT. The result is
// then null, so a caller that uses it unchecked crashes after the failure is recorded.
template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(S(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Sends a real left click to the centre of the button. If the button is missing, child() has
// already recorded the failure and nothing is clicked.
void click(QWidget& parent, const char* button) {
    if (auto* b = child<QPushButton>(parent, button))
        QTest::mouseClick(b, Qt::LeftButton);
}

// Types a name into the name dialog's box, replacing what it holds.
void typeName(QDialog& dialog, const QString& name) {
    auto* box = child<QComboBox>(dialog, "CBProfiles");
    if (!box)
        return;
    // The old text is selected and deleted before the typing, so the proposed name cannot mix with
    // the new one. Key events are used rather than setText(), so the dialog sees editing as it
    // comes from a user.
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(box->lineEdit(), name);
}

// Members are built in the order they are declared: `drive` comes first because `programFolder`
// takes its path from it, and `messages` precedes the scope that refers to it. Destruction runs
// the other way round.
class ProfileDialogs : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so the drive exists when the folder
    // for the profile files is made in it.
    ProfileDialogs() { drive.mkdir(S("vdl/Profiles")); }

    void writeProfile(const QString& name, const QByteArray& content) const {
        drive.write(S("vdl/Profiles/") + name + S(".ini"), content);
    }
    QByteArray profile(const QString& name) const {
        return drive.read(S("vdl/Profiles/") + name + S(".ini"));
    }
    // The profile files as the host names them.
    QStringList files() const {
        // QDir::Name sorts with regard to case, so capitals come before small letters:
        // "Weekly.ini" is listed before "daily.ini". Expected lists in the tests follow that
        // order.
        return QDir(drive.host(S("vdl/Profiles"))).entryList(QDir::Files, QDir::Name);
    }
    // Settings with these profiles, listed as at start.
    void makeProfiles(const QStringList& names) {
        // Each file carries its own profile name as CopyName, so a test can tell later whose
        // content a file holds, even after it was renamed or written over.
        for (const QString& name : names)
            writeProfile(name, QByteArray("[Base]\r\nCopyName=") + name.toUtf8() + "\r\n");
        // The list is read from the files, so it has to follow the writing. Index 0 then selects
        // the first profile.
        ListProfiles(s);
        s.ProfilesBox.SetItemIndex(0);
    }

    TempDrive drive;
    ScopedProgramFolder programFolder{drive.dos(S("vdl\\"))};
    ui::TScriptedMessages messages;
    ui::ScopedMessages messageScope{messages};
    TScriptedDialogs dialogs;
    TWizardSettings s;
};

TEST_F(ProfileDialogs, TheQuestionsAskWhileTheirOptionIsOnAndItsCheckTurnsItOff) {
    enum Act { Yes, No, Esc };
    struct Case {
        bool ask;
        Act act;
        bool tick;
        ui::MsgAnswer answer;
        bool askAfter;
    };
    // The fields are: option on, button or key, tick, expected answer, option afterwards. Esc
    // counts as No. The tick turns the option off whichever button ends the dialog, so {Yes, tick}
    // and {No, tick} both leave it false.
    const Case cases[] = {
        {true, Yes, false, ui::MsgAnswer::Yes, true},
        {true, No, false, ui::MsgAnswer::No, true},
        {true, Esc, false, ui::MsgAnswer::No, true},
        {true, Yes, true, ui::MsgAnswer::Yes, false},
        {true, No, true, ui::MsgAnswer::No, false},
        // Turned off: the answer is Yes and nothing is shown.
        {false, No, false, ui::MsgAnswer::Yes, false},
    };
    using Ask = ui::MsgAnswer (*)(TWizardSettings&, QWidget*);
    // A function pointer and a pointer to the settings member describe one question, so the six
    // cases run unchanged over both questions, twelve passes in all.
    struct Question {
        Ask ask;
        bool TWizardSettings::*option;
        const char* text;
    };
    const Question questions[] = {
        {&AskDeleteProfile, &TWizardSettings::QDelProfile, "Delete the profile?"},
        {&AskOtherFolder, &TWizardSettings::QOtherFolder,
         "Attention. You restore a copy in other folder. Continue?"},
    };
    for (const Question& q : questions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << q.text << " ask " << c.ask << " act " << c.act << " tick " << c.tick);
            // New settings for each pass, so that an option turned off by a tick in one case does
            // not reach the next.
            TWizardSettings settings;
            settings.*q.option = c.ask;
            QString asked;
            bool startedUnticked = false;
            dialogs.shown.clear();
            // With the option off no script is queued; the check further down that no dialog was
            // shown covers that case. The script takes `asked` and `startedUnticked` by reference,
            // which works because it runs inside q.ask() below, while both still exist.
            if (c.ask)
                dialogs.Queue([&](QDialog& d) {
                    asked = child<QLabel>(d, "LQuestion")->text();
                    auto* check = child<QCheckBox>(d, "CBNoQestion");
                    startedUnticked = !check->isChecked();
                    // The click goes to the left edge, at half the height, where the mark is
                    // drawn. The default, the centre of the widget, can fall beside the mark and
                    // its caption when the check box is wider than they are.
                    if (c.tick)
                        QTest::mouseClick(check, Qt::LeftButton, {},
                                          QPoint(4, check->height() / 2));
                    if (c.act == Esc)
                        QTest::keyClick(&d, Qt::Key_Escape);
                    else
                        click(d, c.act == Yes ? "BYes" : "BNo");
                });
            EXPECT_EQ(q.ask(settings, nullptr), c.answer);
            EXPECT_EQ(settings.*q.option, c.askAfter);
            if (c.ask) {
                EXPECT_EQ(dialogs.shown, QStringList{S("TQuestion")});
                EXPECT_EQ(asked, S(q.text));
                EXPECT_TRUE(startedUnticked);
            } else {
                EXPECT_TRUE(dialogs.shown.isEmpty());
            }
        }
    }
}

TEST_F(ProfileDialogs, AddingTakesTheNameTheCheckAndTheCopyBeingMade) {
    makeProfiles({S("daily")});
    s.Backup.PCopyNameBox.SetText(S("Win"));
    bool proposed = false;
    dialogs.Queue([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), S("Added profile"));
        EXPECT_EQ(child<QLabel>(d, "LProfile")->text(),
                  S("Specify a &name of the profile for current settings:"));
        EXPECT_EQ(child<QPushButton>(d, "BAction")->text(), S("&Add"));
        EXPECT_TRUE(child<QWidget>(d, "PProfile")->isVisible());
        // The name is read before typeName() replaces it, and is checked after the dialog has
        // closed.
        proposed = child<QComboBox>(d, "CBProfiles")->currentText() == S("Win");
        // Blanks around the name are dropped.
        typeName(d, S("  weekly "));
        QTest::mouseClick(child<QCheckBox>(d, "CBLastBCopy"), Qt::LeftButton, {}, QPoint(4, 8));
        click(d, "BAction");
    });
    ASSERT_EQ(AskAddProfile(s, S("Win"), S("Win2001030201")), S("weekly"));
    EXPECT_TRUE(proposed);
    // The new profile goes to the front of both lists: "weekly" stands before "daily" although it
    // sorts after it.
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{S("weekly"), S("daily")}));
    EXPECT_EQ(s.TaskProfilesBox.Items(), (QStringList{S("weekly"), S("daily")}));
    EXPECT_TRUE(s.UseLastCopy);
    // The line break in front makes sure that BaseCopy is a whole key and not the end of a longer
    // one. Its value is the last argument of AskAddProfile(), the copy being made.
    EXPECT_TRUE(profile(S("weekly")).contains("\r\nBaseCopy=Win2001030201\r\n"));
    EXPECT_TRUE(messages.shown.isEmpty());

    // Cancel saves nothing.
    dialogs.Queue([](QDialog& d) {
        typeName(d, S("monthly"));
        click(d, "BCancel");
    });
    // An empty result means cancelled. The typed "monthly" leaves no file behind, so the folder
    // still holds the two earlier profiles.
    EXPECT_EQ(AskAddProfile(s, QString(), QString()), QString());
    EXPECT_EQ(files(), (QStringList{S("daily.ini"), S("weekly.ini")}));
}

TEST_F(ProfileDialogs, ANewFullCopyEveryNCopiesIsTypedBesideTheLastCopysCheck) {
    makeProfiles({S("daily")});
    // A number other than zero, so that the dialog's proposal can be told from an empty field.
    s.FullCopyEvery = 4;
    bool followsTheCheck = false;
    dialogs.Queue([&](QDialog& d) {
        auto* every = child<QSpinBox>(d, "SEFullCopy");
        auto* label = child<QLabel>(d, "LFullCopy");
        auto* last = child<QCheckBox>(d, "CBLastBCopy");
        // A failed ASSERT in here leaves the script, not the test around it.
        ASSERT_TRUE(every && label && last);
        EXPECT_EQ(label->buddy(), every);
        EXPECT_EQ(every->value(), 4); // the settings' number is proposed
        // Without copies based on the last one there is no chain to bound.
        followsTheCheck = !every->isEnabled();
        // The tick has to come before the keyboard part, since a disabled field cannot take the
        // focus. `followsTheCheck` stays true if the field was disabled before the tick and is
        // enabled after it.
        QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(4, 8));
        followsTheCheck = followsTheCheck && every->isEnabled();
        // Alt+F, the label's mnemonic, reaches the field; the number is typed.
        d.activateWindow();
        // Qt delivers a mnemonic as a shortcut, and shortcuts work in the active window, so the
        // test waits for the activation before it sends Alt+F.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(d.focusWidget(), Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(d.focusWidget(), every);
        // The proposed 4 is selected so that the typed digits replace it; otherwise they would be
        // added to it.
        every->selectAll();
        QTest::keyClicks(every, S("12"));
        typeName(d, S("weekly"));
        click(d, "BAction");
    });
    ASSERT_EQ(AskAddProfile(s, S("Win"), S("Win2001030201")), S("weekly"));
    EXPECT_TRUE(followsTheCheck);
    EXPECT_EQ(s.FullCopyEvery, 12);
    EXPECT_TRUE(profile(S("weekly")).contains("\r\nFullCopyEvery=12\r\n"));

    // With the check off the number is not taken: every copy is full.
    dialogs.Queue([&](QDialog& d) {
        // The first part left the last copy's check on, so this click turns it off.
        QTest::mouseClick(child<QCheckBox>(d, "CBLastBCopy"), Qt::LeftButton, {}, QPoint(4, 8));
        typeName(d, S("monthly"));
        click(d, "BAction");
    });
    ASSERT_EQ(AskAddProfile(s, QString(), QString()), S("monthly"));
    // With the check off the settings hold 0, and the profile has no FullCopyEvery line at all
    // rather than one with the value 0.
    EXPECT_EQ(s.FullCopyEvery, 0);
    EXPECT_FALSE(profile(S("monthly")).contains("FullCopyEvery"));
}

TEST_F(ProfileDialogs, TheNameDialogRefusesAnEmptyNameAndAsksBeforeOverwriting) {
    makeProfiles({S("daily")});
    // The file is rewritten with a recognisable value, so the last check can tell an overwritten
    // file from one left alone.
    writeProfile(S("daily"), "[Base]\r\nCopyName=old\r\n");
    bool stayedOpen = false;
    // Two answers serve three boxes: the error about the empty name takes none, so No goes to the
    // first "Overwrite?" and Yes to the second.
    messages.Queue(ui::MsgAnswer::No);
    messages.Queue(ui::MsgAnswer::Yes);
    dialogs.Queue([&](QDialog& d) {
        // Blanks are dropped before the name is checked, so three blanks count as no name.
        typeName(d, S("   "));
        click(d, "BAction"); // an error; the dialog stays
        // The name is compared without regard to case, so "DAILY" meets the existing "daily" and
        // the overwrite question comes up. The result is the listed spelling, "daily", not the
        // typed one.
        typeName(d, S("DAILY"));
        click(d, "BAction"); // "Overwrite?" No: the dialog stays
        stayedOpen = d.isVisible();
        // Enter acts as the button: "Overwrite?" Yes.
        QTest::keyClick(child<QComboBox>(d, "CBProfiles")->lineEdit(), Qt::Key_Return);
    });
    // The menu checks the profile's item by the name the list holds.
    ASSERT_EQ(AskAddProfile(s, QString(), QString()), S("daily"));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages.shown.size(), 3);
    EXPECT_EQ(messages.shown[0].text, S("The name of the profile is not given."));
    EXPECT_EQ(messages.shown[0].caption, S("VDL: Error"));
    EXPECT_EQ(messages.shown[1].text, S("The profile with such name already exists. Overwrite?"));
    EXPECT_EQ(messages.shown[1].caption, S("VDL: Attention"));
    // One profile, one file: the existing one was written over.
    EXPECT_EQ(s.ProfilesBox.Items(), QStringList{S("daily")});
    EXPECT_EQ(files(), QStringList{S("daily.ini")});
    EXPECT_FALSE(profile(S("daily")).contains("CopyName=old"));
}

TEST_F(ProfileDialogs, RenamingMovesTheFileAndTheCurrentProfileFollows) {
    makeProfiles({S("daily"), S("weekly")});
    s.CurrentProfile = S("weekly");
    s.ProfilesBox.SetItemIndex(1);
    // The scripts are used in the order in which the dialogs open. This one drives the list; its
    // click on BPRename opens the name dialog, which the second script drives to its end before
    // BPClose is clicked.
    dialogs.Queue([](QDialog& d) {
        auto* list = child<QListWidget>(d, "LBProfiles");
        list->setCurrentRow(1);
        click(d, "BPRename");
        click(d, "BPClose");
    });
    dialogs.Queue([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), S("Rename profile"));
        EXPECT_EQ(child<QComboBox>(d, "CBProfiles")->currentText(), S("weekly"));
        typeName(d, S("monthly"));
        click(d, "BAction");
    });
    // EditProfiles() is given the current profile's name and returns the one it has afterwards, so
    // a rename of that profile shows in the result as well as in the settings.
    EXPECT_EQ(EditProfiles(s, S("weekly")), S("monthly"));
    EXPECT_EQ(s.CurrentProfile, S("monthly"));
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{S("daily"), S("monthly")}));
    EXPECT_EQ(s.ProfilesBox.Selected(), S("monthly"));
    EXPECT_EQ(files(), (QStringList{S("daily.ini"), S("monthly.ini")}));
    // The file is moved, not written anew: it still says CopyName=weekly under its new name.
    EXPECT_EQ(profile(S("monthly")), QByteArray("[Base]\r\nCopyName=weekly\r\n"));
    EXPECT_EQ(dialogs.unanswered, 0);
}

TEST_F(ProfileDialogs, RenamingByCaseAloneRenamesTheFileAndTheEntry) {
    makeProfiles({S("daily"), S("weekly")});
    // The new name equals the profile's own name apart from case, so the overwrite question is
    // asked once and needs this Yes.
    messages.Queue(ui::MsgAnswer::Yes);
    dialogs.Queue([](QDialog& d) {
        child<QListWidget>(d, "LBProfiles")->setCurrentRow(1);
        click(d, "BPRename");
        click(d, "BPClose");
    });
    dialogs.Queue([](QDialog& d) {
        typeName(d, S("Weekly"));
        click(d, "BAction");
    });
    EditProfiles(s, QString());
    EXPECT_EQ(messages.Texts(),
              QStringList{S("The profile with such name already exists. Overwrite?")});
    // The two orders differ: the files are sorted with capitals first, while the profile list
    // keeps the renamed entry at its old place, the second.
    EXPECT_EQ(files(), (QStringList{S("Weekly.ini"), S("daily.ini")}));
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{S("daily"), S("Weekly")}));
}

TEST_F(ProfileDialogs, RenamingOntoAnotherProfilesNameIsRefusedAndReplacesNothing) {
    makeProfiles({S("daily"), S("weekly")});
    // Both contents are kept from before the attempt, so the test can show that neither file was
    // touched.
    const QByteArray daily = profile(S("daily"));
    const QByteArray weekly = profile(S("weekly"));
    // Were the overwrite question asked, it would be answered Yes.
    messages.Queue(ui::MsgAnswer::Yes);
    bool stayedOpen = false;
    dialogs.Queue([](QDialog& d) {
        child<QListWidget>(d, "LBProfiles")->setCurrentRow(1);
        click(d, "BPRename");
        click(d, "BPClose");
    });
    dialogs.Queue([&](QDialog& d) {
        // The name differs from "daily" in a leading blank and in case; neither may hide that it
        // is taken.
        typeName(d, S(" DAILY"));
        click(d, "BAction");
        stayedOpen = d.isVisible();
        // The name dialog must be closed here, because the list's script waits inside its click on
        // BPRename and goes on to BPClose after that.
        click(d, "BCancel");
    });
    EditProfiles(s, S("weekly"));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].caption, S("VDL: Error"));
    EXPECT_EQ(messages.shown[0].text, S("A profile with such name already exists."));
    EXPECT_EQ(files(), (QStringList{S("daily.ini"), S("weekly.ini")}));
    EXPECT_EQ(profile(S("daily")), daily);
    EXPECT_EQ(profile(S("weekly")), weekly);
    EXPECT_EQ(s.ProfilesBox.Items(), (QStringList{S("daily"), S("weekly")}));
}

TEST_F(ProfileDialogs, DeletingAsksWhileTheOptionIsOn) {
    struct Case {
        bool ask;
        bool yes;
        QStringList left;
    };
    const Case cases[] = {
        {true, true, {S("weekly")}},
        {true, false, {S("daily"), S("weekly")}},
        {false, false, {S("weekly")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ask " << c.ask << " yes " << c.yes);
        // The fixture lives for the whole test, so files left by the case before are removed
        // first.
        for (const QString& f : files())
            QFile::remove(drive.host(S("vdl/Profiles/") + f));
        // This local hides the fixture's `s`, so that each case starts with fresh settings.
        TWizardSettings s;
        for (const char* name : {"daily", "weekly"})
            writeProfile(S(name), "[Base]\r\n");
        ListProfiles(s);
        s.CurrentProfile = S("daily");
        s.QDelProfile = c.ask;
        dialogs.shown.clear();
        dialogs.Queue([](QDialog& d) {
            child<QListWidget>(d, "LBProfiles")->setCurrentRow(0);
            click(d, "BPDelete");
            click(d, "BPClose");
        });
        // The question opens inside the click on BPDelete and takes this second script. With the
        // option off none is queued, so two dialogs are expected with it on, the list and the
        // question, and one with it off.
        if (c.ask)
            dialogs.Queue([&](QDialog& d) { click(d, c.yes ? "BYes" : "BNo"); });
        const QString current = EditProfiles(s, S("daily"));
        EXPECT_EQ(dialogs.shown.size(), c.ask ? 2 : 1);
        EXPECT_EQ(s.ProfilesBox.Items(), c.left);
        QStringList expectedFiles;
        for (const QString& name : c.left)
            expectedFiles << name + S(".ini");
        EXPECT_EQ(files(), expectedFiles);
        // The current profile was "daily", the one selected for deletion. Once it is gone both the
        // result and CurrentProfile are empty; after No they still name it.
        const bool deleted = !c.left.contains(S("daily"));
        EXPECT_EQ(current, deleted ? QString() : S("daily"));
        EXPECT_EQ(s.CurrentProfile, deleted ? QString() : S("daily"));
        EXPECT_EQ(dialogs.unanswered, 0);
    }
}

TEST_F(ProfileDialogs, AProfileWhoseFileCannotBeDeletedStaysListed) {
    makeProfiles({S("daily"), S("weekly")});
    s.QDelProfile = false;
    dialogs.Queue([this](QDialog& d) {
        // Its name now names a folder, which a profile's deletion leaves.
        QFile::remove(drive.host(S("vdl/Profiles/daily.ini")));
        drive.mkdir(S("vdl/Profiles/daily.ini"));
        child<QListWidget>(d, "LBProfiles")->setCurrentRow(0);
        click(d, "BPDelete");
        // A profile whose file is gone already leaves the list.
        QFile::remove(drive.host(S("vdl/Profiles/weekly.ini")));
        // "weekly" is still in row 1, because "daily" could not be deleted and kept row 0.
        child<QListWidget>(d, "LBProfiles")->setCurrentRow(1);
        click(d, "BPDelete");
        click(d, "BPClose");
    });
    EditProfiles(s, QString());
    // One message for two deletions: the folder in the file's place is reported, the missing file
    // is not.
    EXPECT_EQ(messages.Texts(), QStringList{S("Cannot delete the profile.")});
    EXPECT_EQ(s.ProfilesBox.Items(), QStringList{S("daily")});
}

TEST_F(ProfileDialogs, EveryControlHasItsNameAndAnAccessibleName) {
    makeProfiles({S("daily")});
    TProfileName add;
    add.Prepare(TProfileName::Add, s.ProfilesBox.Items(), QString());
    TProfileName rename;
    rename.Prepare(TProfileName::Rename, s.ProfilesBox.Items(), S("daily"), 0);
    TProfile list(s, QString());
    TQuestion question;
    question.SetQuestion(S("Delete the profile?"));
    // The list's type is written out because the four pointers have different types and the
    // compiler could not deduce a common one.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&add, &rename, &list, &question}) {
        dialog->show();
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // Labels are included although they take no focus. A widget that is hidden within its
            // dialog is skipped, as the two kinds of name dialog need not show the same controls.
            const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(w);
            if (!control || !w->isVisibleTo(dialog) || qobject_cast<QLineEdit*>(w))
                continue; // the combo box's own line edit is part of it
            SCOPED_TRACE(testing::Message() << dialog->objectName().toStdString() << " "
                                            << w->metaObject()->className());
            EXPECT_FALSE(w->objectName().isEmpty());
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        }
    }
}

TEST_F(ProfileDialogs, EnterAndEscCloseTheListOfProfiles) {
    makeProfiles({S("daily")});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool closed = false;
        dialogs.Queue([&](QDialog& d) {
            // The key goes to the list, which holds the focus in use, not to the dialog. The list
            // must let both keys through for the dialog to close.
            QTest::keyClick(child<QListWidget>(d, "LBProfiles"), key);
            closed = !d.isVisible();
        });
        EditProfiles(s, QString());
        EXPECT_TRUE(closed) << key;
    }
    EXPECT_EQ(s.ProfilesBox.Items(), QStringList{S("daily")});
}

} // namespace
