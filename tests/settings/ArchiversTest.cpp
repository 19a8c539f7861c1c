#include "settings/Archivers.h"

#include "SettingsTestSupport.h"
#include "engine/ArchiveListing.h"
#include "platform/Registry.h"
#include "support/TempDrive.h"

#include <gtest/gtest.h>

using namespace settingstest;
using testsupport::TempDrive;

namespace {

// Keeps the table's order, so one comparison checks the names, their order and their number.
QStringList typesOf(const TArchiverTable& table) {
    QStringList types;
    for (const TArchiverParameter& a : table)
        types << a.Type;
    return types;
}

// Fills in the name alone; the other fields keep their defaults. The result of Add is not looked
// at, so the list has to fit the table's capacity.
TArchiverTable tableOf(std::initializer_list<const char*> types) {
    TArchiverTable table;
    for (const char* type : types)
        table.Add({QString::fromUtf8(type)});
    return table;
}

// A form that passes the checks for a new entry as long as the name is not taken. The unpacker's
// tick and path are left at their defaults; tests blank or change a field from here.
TArchiverEditor editor(const char* type) {
    TArchiverEditor e;
    e.EAType = QString::fromUtf8(type);
    e.EAPath = QStringLiteral("prog.exe");
    e.EAExt = QStringLiteral("ext");
    e.EAPack = QStringLiteral("a");
    e.EAUnPack = QStringLiteral("x");
    e.EAFilelist = QStringLiteral("@");
    return e;
}

// Members are built in the order they are declared, and before the constructor's body runs: drive
// has to stay ahead of programFolder, whose initializer asks it for a path.
class Archivers : public ::testing::Test {
protected:
    Archivers() {
        drive.mkdir(QStringLiteral("vdl"));
        drive.mkdir(QStringLiteral("Program Files"));
        // Registry data cached while an earlier test ran must not answer for this test's new
        // drive.
        host::RegFlushCache();
    }
    // The body of a destructor runs before the members go, so the cache is dropped while the drive
    // still exists.
    ~Archivers() override { host::RegFlushCache(); }

    // Both arguments go into the file as they are, so their backslashes must already be doubled
    // for the registry format: the literal "M:\\\\Apps" is M:\\Apps in the file and is read as
    // M:\Apps.
    void registerUninstall(const char* key, const char* uninstall) const {
        drive.write(QStringLiteral("../prefix/system.reg"),
                    QByteArray("WINE REGISTRY Version 2\n;; All keys relative to "
                               "REGISTRY\\\\Machine\n\n[Software\\\\Microsoft\\\\Windows\\\\"
                               "CurrentVersion\\\\Uninstall\\\\") +
                        key + "] 1700000000\n\"UninstallString\"=\"" + uninstall + "\"\n");
        // Without this a lookup made earlier in the same test could go on answering from the old
        // contents.
        host::RegFlushCache();
    }

    TempDrive drive;
    ScopedProgramFolder programFolder{drive.dos(QStringLiteral("vdl\\"))};
    // Tests name here the host programs they want found, since 7-Zip, tar and zstd change the
    // defaults and the first-run choice.
    OnlyPath path;
    const QString pfiles = QStringLiteral("M:\\Program Files");
};

} // namespace

TEST_F(Archivers, TheDefaultTableWithTheHostsSevenZip) {
    path.add(QStringLiteral("7zz"), "exit 0\n");
    // The current index stays where it is still an entry, else goes to 0.
    TArchiverTable table = tableOf({"a", "b", "c", "d", "e", "f", "g"});
    // Index 6 is the last of seven entries and lies outside the new table of five, so it becomes
    // 0. Index 2 still has an entry after the second call and stays.
    table.SetCurrent(6);
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(table.Count(), 5);
    EXPECT_EQ(table.Current(), 0);
    table.SetCurrent(2);
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(table.Current(), 2);

    // Columns follow the list built in the loop below: name, extension, path, unpacker's path,
    // packing switches, unpacking switches, file list symbol. The path of 7Z is the name under
    // which the host's program was found.
    const QStringList expected[] = {
        {"7Z", "7z", "7zz", "", "a -r0 -mx1", "x -y -r0 -ssc-", "@"},
        {"ACE", "ace", "WinAce.exe", "", "a -r", "x -y", "@"},
        {"ARJ", "arj", "arj.exe", "", "a -r", "x -p1 -u -y", "!"},
        {"RAR", "rar", "WinRAR.exe", "", "a -r0", "x -y", "@"},
        {"ZIP", "zip", "pkzip25.exe", "", "-add -directories -maximum",
         "-extract -overwrite -directories", "@"},
    };
    for (int i = 0; i < 5; ++i) {
        const TArchiverParameter& a = table.At(i);
        EXPECT_EQ((QStringList{a.Type, a.Ext, a.Path, a.UPath, a.Pack, a.UnPack, a.Symbol}),
                  expected[i]);
    }
    // Already in the order the list shows.
    TArchiverTable sorted = table;
    // Sorting a copy leaves the table as the defaults filled it, so the two orders can be
    // compared.
    SortArchivers(sorted);
    EXPECT_EQ(typesOf(sorted), typesOf(table));
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("7Z"));
}

TEST_F(Archivers, DefaultProgramsAreFoundWhereTheyAreInstalled) {
    // No trace of either: bare names, and RAR for a first run.
    std::vector<TArchiverParameter> defaults = DefaultArchivers(pfiles);
    // Positions in the default list are alphabetical: 1 is ACE and 3 is RAR.
    EXPECT_EQ(defaults[1].Path, QStringLiteral("WinAce.exe"));
    EXPECT_EQ(defaults[3].Path, QStringLiteral("WinRAR.exe"));
    TArchiverTable table;
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("RAR"));

    // WinRAR in the folder of its uninstall entry, WinAce below Program Files.
    drive.write(QStringLiteral("Apps/WinRAR/WinRAR.exe"), "");
    registerUninstall("WinRAR archiver", "M:\\\\Apps\\\\WinRAR\\\\uninstall.exe");
    drive.write(QStringLiteral("Program Files/WinAce/WinAce.exe"), "");
    EXPECT_EQ(FindInstalledArchiverFolder(QStringLiteral("WinRAR archiver")),
              QStringLiteral("M:\\Apps\\WinRAR\\"));
    EXPECT_TRUE(FindInstalledArchiverFolder(QStringLiteral("WinAce Archiver")).isEmpty());
    defaults = DefaultArchivers(pfiles);
    EXPECT_EQ(defaults[3].Path, QStringLiteral("M:\\Apps\\WinRAR\\WinRAR.exe"));
    EXPECT_EQ(defaults[1].Path, QStringLiteral("M:\\Program Files\\WinAce\\WinAce.exe"));
    SetDefaultArchivers(table, pfiles);
    // Both programs now have a full path and no 7-Zip is on the search path; ACE is then taken
    // ahead of RAR.
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("ACE"));

    // An uninstall entry whose folder lacks the program falls back.
    registerUninstall("WinAce Archiver", "M:\\\\Elsewhere\\\\remove.exe");
    // M:\Elsewhere holds no WinAce.exe, so a registered folder counts only if the program is in
    // it; the copy below Program Files is used instead.
    EXPECT_EQ(DefaultArchivers(pfiles)[1].Path,
              QStringLiteral("M:\\Program Files\\WinAce\\WinAce.exe"));
}

TEST_F(Archivers, TarWithZstdIsInTheTableAndChosenOnlyWhereBothAreInstalled) {
    path.add(QStringLiteral("7z"), "exit 0\n");
    path.add(QStringLiteral("tar"), "exit 0\n");
    TArchiverTable table;
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ACE", "ARJ", "RAR", "ZIP"}));
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("7Z"));

    // Completes the pair: tar alone added no entry above.
    path.add(QStringLiteral("zstd"), "exit 0\n");
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ACE", "ARJ", "RAR", "ZIP", "ZSTD"}));
    EXPECT_EQ(table.At(5), TarZstdArchiver());
    // ZSTD wins over 7Z although it stands last, so the choice does not simply follow the table's
    // order.
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("ZSTD"));
    // Already in the order the list shows.
    TArchiverTable sorted = table;
    SortArchivers(sorted);
    EXPECT_EQ(typesOf(sorted), typesOf(table));

    // An entry of that name that runs another program is not tar's.
    table.At(5).Path = QStringLiteral("zstd-archiver.exe");
    // The entry is still called ZSTD and both host programs are still there; the changed path
    // alone moves the choice to 7Z.
    EXPECT_EQ(FirstRunArchiverName(table), QStringLiteral("7Z"));
}

TEST_F(Archivers, SortedByNameWithoutRegardToCase) {
    TArchiverTable table = tableOf({"zip", "ACE", "ZIP", "7Z", "arj"});
    // Marks the lower-case entry, to show that sorting moves whole entries and not just their
    // names.
    table.At(0).Path = QStringLiteral("moves with its entry");
    SortArchivers(table);
    const QStringList types = typesOf(table);
    EXPECT_EQ(types.mid(0, 3), (QStringList{"7Z", "ACE", "arj"}));
    // The two names are equal without regard to case, and their order among themselves is left
    // open, so either one passes.
    EXPECT_TRUE(types.mid(3) == (QStringList{"zip", "ZIP"}) ||
                types.mid(3) == (QStringList{"ZIP", "zip"}));
    for (const TArchiverParameter& a : table) {
        if (a.Type == QStringLiteral("zip")) {
            EXPECT_EQ(a.Path, QStringLiteral("moves with its entry"));
        }
    }
}

TEST_F(Archivers, TheEditorsChecks) {
    TArchiverTable table;
    SetDefaultArchivers(table, pfiles);
    // Takes the form by value and blanks the one field the member pointer names, so a case differs
    // from a valid form in a single place.
    const auto with = [](TArchiverEditor e, QString TArchiverEditor::*field) {
        e.*field = QString();
        return e;
    };
    // Ticked for a separate unpacker but with no path given for it.
    TArchiverEditor unpacker = editor("NEW");
    unpacker.CBUnPack = true;
    // A rejected form has one fault, which ties its message to one check. An empty message means
    // accepted: "zip" passes beside ZIP because names are compared with regard to case here,
    // unlike in sorting.
    const struct {
        TArchiverEditor editor;
        bool isNew;
        const char* message;
    } cases[] = {
        {with(editor("NEW"), &TArchiverEditor::EAType), true, "The archiver name is not given."},
        {with(editor("NEW"), &TArchiverEditor::EAPath), true, "The archiver path is not given."},
        {unpacker, true, "The archiver (for unpacking) path is not given."},
        {with(editor("NEW"), &TArchiverEditor::EAExt), true,
         "The extension created archive is not given."},
        {with(editor("NEW"), &TArchiverEditor::EAPack), true,
         "The switches for packing are not given."},
        {with(editor("NEW"), &TArchiverEditor::EAUnPack), true,
         "The switches for unpacking are not given."},
        {with(editor("NEW"), &TArchiverEditor::EAFilelist), true, "Filelist switch is not given."},
        {editor("ZIP"), true, "The archiver with such name is already given."},
        {editor("zip"), true, ""},
        {editor("NEW"), true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckArchiver(c.editor, table, c.isNew), QString::fromUtf8(c.message))
            << c.editor.EAType.toStdString() << ' ' << c.message;

    // Editing: its own name is accepted, another entry's is not.
    table.SetCurrent(4); // ZIP
    // With isNew false the current entry, index 4, is left out of the search for duplicates; RAR
    // at index 3 is not.
    EXPECT_TRUE(CheckArchiver(editor("ZIP"), table, false).isEmpty());
    EXPECT_EQ(CheckArchiver(editor("RAR"), table, false),
              QStringLiteral("The archiver with such name is already given."));

    // A full table takes no more.
    TArchiverTable full;
    // Names run from A0 to A127, all different, so NEW below can fail on the table's size alone.
    for (int i = 0; i < TArchiverTable::Capacity; ++i)
        ASSERT_TRUE(full.Add({QStringLiteral("A%1").arg(i)}));
    full.SetCurrent(5);
    const TArchiverTable before = full;
    EXPECT_EQ(CheckArchiver(editor("NEW"), full, true),
              QStringLiteral("No more than 128 archivers can be given."));
    // Storing refuses by itself too, without relying on the caller to have checked, and leaves the
    // table as it was.
    EXPECT_FALSE(StoreArchiver(full, editor("NEW"), true));
    EXPECT_EQ(full, before);
}

TEST_F(Archivers, StoringAddingDeletingAndClearing) {
    TArchiverTable table = tableOf({"ACE", "ARJ", "RAR", "ZIP"});

    // A new entry lands at its alphabetical place and stays selected there.
    TArchiverEditor sevenZip = editor("7Z");
    sevenZip.EUAPath = QStringLiteral("ignored.exe"); // unticked: not stored
    ASSERT_TRUE(StoreArchiver(table, sevenZip, true));
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ACE", "ARJ", "RAR", "ZIP"}));
    // 7Z sorts before ACE, so the new entry is at index 0 and the selection is there with it.
    EXPECT_EQ(table.Current(), 0);
    EXPECT_TRUE(table.At(0).UPath.isEmpty());

    // Editing stores into the selected entry; a ticked unpacker is kept.
    table.SetCurrent(3);
    // The entry had nothing but its name, so the form is filled in here. BRAR sorts between ARJ
    // and ZIP, which keeps it at index 3.
    TArchiverEditor rar = TArchiverEditor::Of(table.At(3));
    rar.EAType = QStringLiteral("BRAR");
    rar.EAPath = QStringLiteral("rar");
    rar.CBUnPack = true;
    rar.EUAPath = QStringLiteral("unrar");
    rar.EAExt = QStringLiteral("rar");
    rar.EAPack = QStringLiteral("a");
    rar.EAUnPack = QStringLiteral("x");
    rar.EAFilelist = QStringLiteral("@");
    ASSERT_TRUE(StoreArchiver(table, rar, false));
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ACE", "ARJ", "BRAR", "ZIP"}));
    EXPECT_EQ(table.Current(), 3);
    EXPECT_EQ(table.At(3).UPath, QStringLiteral("unrar"));
    EXPECT_TRUE(TArchiverEditor::Of(table.At(3)).CBUnPack);

    EXPECT_TRUE(DeleteArchiver(table, 1));
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ARJ", "BRAR", "ZIP"}));
    // Index 3 was selected before ACE was deleted; the selection goes to the first entry rather
    // than following BRAR to index 2.
    EXPECT_EQ(table.Current(), 0);
    EXPECT_FALSE(DeleteArchiver(table, 9)); // nothing there
    EXPECT_EQ(table.Count(), 4);

    ClearArchivers(table);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Current(), 0);
    // The current index is 0 for an empty table as well, so a null entry is what tells that
    // nothing is selected.
    EXPECT_EQ(table.CurrentEntry(), nullptr);
    // An empty table has no entry to edit.
    EXPECT_FALSE(StoreArchiver(table, editor("ZIP"), false));
    EXPECT_TRUE(table.IsEmpty());
    SetDefaultArchivers(table, pfiles);
    EXPECT_EQ(typesOf(table), (QStringList{"7Z", "ACE", "ARJ", "RAR", "ZIP"}));
    for (const TArchiverParameter& a : table)
        EXPECT_TRUE(a.UPath.isEmpty());
}
