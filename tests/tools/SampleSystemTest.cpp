// The sample system is read by the program's own readers: the registry, the
// drive map, the layout file, the cabinet reader, the settings and the profile.

#include "sample/SampleSystem.h"

#include "engine/UBackup.h"
#include "formats/FDI.h"
#include "formats/IniBath.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "settings/Profiles.h"
#include "settings/Settings.h"
#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const QString kCurrentVersion = S("Software\\Microsoft\\Windows\\CurrentVersion");

// A file that cannot be opened gives the same empty array as an empty file, so callers that care
// check for existence first.
QByteArray contentOf(const QString& hostPath) {
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below a folder: relative path -> size, time, mode and content hash.
QMap<QString, QString> snapshot(const QString& root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself and not its target.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Time is in whole seconds and the inode is left out, so a file made anew matches if its
        // content, mode and time agree.
        QString line = S("%1 %2 %3").arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mode, 0, 8);
        // Folders and links get no hash; their line ends after the mode.
        if (S_ISREG(st.st_mode))
            line += u' ' +
                    QString::fromLatin1(
                        QCryptographicHash::hash(contentOf(path), QCryptographicHash::Md5).toHex());
        out.insert(path.mid(root.size()), line);
    }
    return out;
}

} // namespace

// One sample is made for the whole suite and shared through static members, so a test must leave
// it unchanged and put its own files beside it. What each test changes process-wide, the drive
// map, program folder, settings values and registry cache, is set or saved in SetUp and put back
// in TearDown.
class SampleSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        QString error;
        ASSERT_EQ(sample::MakeSampleSystem(folder_->path() + S("/sample"), false, made_, error),
                  sample::MakeResult::Made)
            << error.toStdString();
    }
    // Removes the temporary folder when the suite ends instead of leaving it to the destruction of
    // statics at process exit.
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override {
        previousPrefix_ = host::DriveMap::current().prefix();
        previousProgram_ = host::ProgramFolder();
        host::DriveMap::current().load(made_.prefix);
        // Flushed after the new prefix is loaded, so that registry data cached under the former
        // prefix is not taken for the sample's.
        host::RegFlushCache();
    }
    void TearDown() override {
        host::DriveMap::current().load(previousPrefix_);
        host::SetProgramFolder(previousProgram_);
        // LoadSettings and LoadProfile fill this process-wide object, so it goes back to its
        // defaults for the next test.
        vdl::Values() = vdl::ProcessValues{};
        host::RegFlushCache();
    }

    // Installed files of both trees by lower-case name: host path and size.
    static QMultiMap<QString, QPair<QString, qint64>> installedFiles() {
        QMultiMap<QString, QPair<QString, qint64>> out;
        for (const char* tree : {"/WINDOWS", "/Program Files"}) {
            QDirIterator it(made_.driveC + S(tree), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                out.insert(it.fileName().toLower(), {path, QFileInfo(path).size()});
            }
        }
        return out;
    }

    static std::unique_ptr<QTemporaryDir> folder_;
    static sample::SampleSystem made_;
    QString previousPrefix_;
    QString previousProgram_;
};

std::unique_ptr<QTemporaryDir> SampleSystem::folder_;
sample::SampleSystem SampleSystem::made_;

TEST_F(SampleSystem, TheRegistryAndTheDrivesNameItsFolders) {
    using host::RegRoot;
    EXPECT_EQ(host::RegReadString(RegRoot::LocalMachine, kCurrentVersion, S("SystemRoot")),
              S("C:\\WINDOWS"));
    EXPECT_EQ(host::RegReadString(RegRoot::LocalMachine, kCurrentVersion, S("ProgramFilesDir")),
              S("C:\\Program Files"));
    const QString uninstall = kCurrentVersion + S("\\Uninstall");
    const QStringList apps = host::RegSubKeyNames(RegRoot::LocalMachine, uninstall);
    ASSERT_GE(apps.size(), 3);
    // Every application under Uninstall must have a DisplayName, whatever it is called; the key
    // name is printed when one has not.
    for (const QString& app : apps)
        EXPECT_TRUE(
            host::RegReadString(RegRoot::LocalMachine, uninstall + u'\\' + app, S("DisplayName")))
            << app.toStdString();

    // The registry's folders are reached through C:, written in any case.
    EXPECT_EQ(host::HostPath(S("c:\\windows\\system")), made_.driveC + S("/WINDOWS/SYSTEM"));
    EXPECT_TRUE(host::FolderExists(S("C:\\Program Files\\Tetra Paint")));
    EXPECT_TRUE(host::FolderExists(made_.copiesDos));
    // The system's own files keep the attributes Windows gives them.
    EXPECT_EQ(host::GetAttributes(S("C:\\WINDOWS\\SYSTEM.DAT")),
              host::faHidden | host::faSysFile | host::faReadOnly | host::faArchive);
    EXPECT_EQ(host::GetAttributes(S("C:\\WINDOWS\\INF")), host::faHidden | host::faDirectory);
    EXPECT_EQ(host::GetFileSize(S("C:\\WINDOWS\\SendTo\\My Documents.MYDOCS")), 0);
}

// Checks three views of the same files against each other: the list in LAYOUT.INF, the installed
// trees and the contents of the cabinets. The last part then has the backup job read the same list
// and compares its counts and names.
TEST_F(SampleSystem, TheLayoutFileListsInstalledFilesThatTheCabinetsHoldByteForByte) {
    // Read as the program reads it.
    const QString layout = made_.windowsDos + S("\\INF\\LAYOUT.INF");
    QMap<QString, QPair<int, qint64>> listed; // name -> disk, size
    QMap<int, QString> cabinets;
    QString signature;
    TIniBath ini(layout);
    ASSERT_EQ(ini.OpenStatus, TIniBath::osOpen);
    for (;;) {
        // Set again before each line, so a change made to it while one line is parsed does not
        // carry over to the next.
        ini.Quoted = true;
        if (!ini.ReadLine())
            break;
        // Lines that do not parse into a key and values are passed over; only ReadLine ends the
        // loop.
        if (!ini.ParseLine())
            continue;
        // The first value after the key is at index 1. A line app.dll=2,,4096 under
        // SourceDisksFiles therefore gives disk 2 from index 1 and size 4096 from index 3, and a
        // disk's cabinet name is its second value.
        if (ini.Section == u"version" && ini.Key == u"signature")
            signature = ini.Values[1];
        else if (ini.Section == u"SourceDisksNames")
            cabinets.insert(ini.Key.toInt(), ini.Values[2]);
        else if (ini.Section == u"SourceDisksFiles")
            listed.insert(ini.Key, {ini.Values[1].toInt(), ini.Values[3].toLongLong()});
    }
    EXPECT_EQ(signature, S("$CHICAGO$"));
    // QMap returns its keys in ascending order, so the comparison does not depend on the order of
    // lines in the file.
    ASSERT_EQ(cabinets.keys(), (QList<int>{1, 2}));
    ASSERT_GE(listed.size(), 100);

    // Every listed file is installed with the listed size.
    const auto installed = installedFiles();
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // One copy of the listed size is enough here; the byte comparison further down covers
        // every copy. The lookup goes by lower-case name, so the reader's keys have to be in lower
        // case to be found.
        bool found = false;
        for (const auto& [path, size] : installed.values(it.key()))
            found = found || size == it.value().second;
        EXPECT_TRUE(found) << it.key().toStdString();
    }

    // Each cabinet holds exactly the files of its disk, with the bytes of
    // every installed copy.
    QTemporaryDir extracted;
    ASSERT_TRUE(extracted.isValid());
    // The extractor's target is given as a DOS path, while the files are read back below through
    // the host path of the same folder.
    const QString target = host::DosPath(extracted.path());
    TFDI fdi;
    ASSERT_TRUE(fdi.Usable());
    for (auto c = cabinets.cbegin(); c != cabinets.cend(); ++c) {
        SCOPED_TRACE(c.value().toStdString());
        std::set<QString> inCabinet;
        std::set<QString> wanted;
        // Picks the files whose disk number is this cabinet's key.
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            if (it.value().first == c.key())
                wanted.insert(it.key());
        }
        const bool ok = fdi.ExtractCabinet(
            c.value(), made_.cabDos + u'\\', 0,
            [&](TFDINotificationType type, const TFDINotification& n) -> TFDIHandle {
                // The file is created under the name the cabinet gives it, but noted in lower case
                // to be comparable with the layout's keys. The handle returned here comes back in
                // n.Handle when the file is closed.
                if (type == TFDINotificationType::CopyFile) {
                    inCabinet.insert(n.Name.toLower());
                    return n.Reader->CreateTarget(target + u'\\' + n.Name);
                }
                // Closing also hands over the date and time from the cabinet; if that fails, the
                // whole extraction is aborted and ok becomes false.
                if (type == TFDINotificationType::CloseFileInfo)
                    return n.Reader->CloseTarget(n.Handle, n.Date, n.Time) ? TFDI::Done
                                                                           : TFDI::Abort;
                return 0;
            },
            nullptr);
        ASSERT_TRUE(ok) << fdi.FailedFiles.join(u' ').toStdString();
        // Equal sets rule out both a listed file that the cabinet lacks and a packed file that the
        // layout does not list.
        EXPECT_EQ(inCabinet, wanted);
        for (const QString& name : inCabinet) {
            // Qt matches name filters without regard to case unless told otherwise, so the
            // lower-case name finds the file however the cabinet spells it.
            QDirIterator find(extracted.path(), {name}, QDir::Files);
            ASSERT_TRUE(find.hasNext()) << name.toStdString();
            const QByteArray bytes = contentOf(find.next());
            // No size is compared here: every installed copy, in whichever folder, must have the
            // extracted bytes.
            for (const auto& [path, size] : installed.values(name))
                EXPECT_EQ(contentOf(path), bytes) << path.toStdString();
        }
    }

    // The backup's catalogue reads the same list.
    TBackUp job;
    // The folder and UseCab have to be set before ReadCatalogue, which is then expected to leave
    // UseCab on.
    job.WindowsFolder = made_.windowsDos;
    job.UseCab = true;
    job.ReadCatalogue();
    ASSERT_FALSE(job.Stopped);
    EXPECT_TRUE(job.UseCab);
    EXPECT_EQ(job.SourceFileCount(), listed.size());
    // Disk numbers start at 1 and SourceNames at 0, so disk 1 is found at index 0, with its name
    // in lower case.
    EXPECT_EQ(job.SourceNames[0], cabinets[1].toLower());
    EXPECT_EQ(job.SourceNames[1], cabinets[2].toLower());
}

TEST_F(SampleSystem, TheSettingsAndTheProfileLoadAsTheProgramReadsThem) {
    // The program folder comes first, as the settings and profiles are looked up from there.
    host::SetProgramFolder(made_.programDos);
    vdl::ProcessValues& values = vdl::Values();
    TWizardSettings s;
    ASSERT_TRUE(LoadSettings(s, values));
    // Runs after LoadSettings because it chooses the current archiver from what was loaded;
    // CurrentEntry is dereferenced only once the list is known not to be empty.
    SelectArchiver(s, values);
    ASSERT_FALSE(values.Archivers.IsEmpty());
    EXPECT_EQ(values.Archivers.CurrentEntry()->Type, S("7Z"));
    EXPECT_EQ(values.CopiesFolder, made_.copiesDos);
    EXPECT_EQ(s.CabFolderBox.Selected(), made_.cabDos);
    EXPECT_TRUE(host::FileExists(made_.cabDos + u'\\' + made_.cabinets.first()));
    EXPECT_FALSE(values.BlackList.IsEmpty());

    EXPECT_EQ(ProfileNames(), QStringList{made_.profile});
    ASSERT_TRUE(LoadProfile(s, values, made_.profile));
    // A reference into s, bound after LoadProfile has filled the page.
    const TBackupPage& page = s.Backup;
    EXPECT_EQ(page.ArchiverName, S("7Z"));
    EXPECT_EQ(page.PWindowsBox.Text(), made_.windowsDos);
    EXPECT_EQ(page.PPFilesBox.Text(), made_.pfilesDos);
    EXPECT_TRUE(page.CBPWindows && page.CBPPFiles);
    EXPECT_TRUE(page.CBPUseCab && page.CBPUseCRC32 && page.CBPUseBlackList && page.CBPAddDate);
    EXPECT_TRUE(s.UseLastCopy);
    // State 1 is the value that also selects a whole folder in a backup job; the folders are
    // looked up by lower-case names relative to each tree.
    EXPECT_EQ(page.TVFPWindows.LookupFolderState(S("system")).State, 1);
    EXPECT_EQ(page.TVFPPFiles.LookupFolderState(S("tetra paint")).State, 1);
}

// Covers the argument that allows replacing: without it an existing sample is refused, with it the
// sample is made again, and a folder holding anything foreign is refused either way.
TEST_F(SampleSystem, AnotherRunMakesTheSameFilesAndLeavesForeignFoldersAlone) {
    const QString root = folder_->path() + S("/again");
    sample::SampleSystem first;
    sample::SampleSystem second;
    QString error;
    ASSERT_EQ(sample::MakeSampleSystem(root, false, first, error), sample::MakeResult::Made)
        << error.toStdString();
    // Taken before the second run; the later comparison includes times, so the sample's files must
    // get the same times on each run and not the time of writing.
    const auto before = snapshot(root);
    // The process's drive map is put back afterwards.
    EXPECT_EQ(host::DriveMap::current().prefix(), made_.prefix);

    EXPECT_EQ(sample::MakeSampleSystem(root, false, second, error), sample::MakeResult::Refused);
    ASSERT_EQ(sample::MakeSampleSystem(root, true, second, error), sample::MakeResult::Made)
        << error.toStdString();
    EXPECT_EQ(snapshot(root), before);

    // A folder with anything else in it is never replaced.
    const QString foreign = folder_->path() + S("/foreign");
    QDir().mkpath(foreign);
    QFile keep(foreign + S("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    // Closed before the call so that the content is on disk when the folder is examined.
    keep.close();
    EXPECT_EQ(sample::MakeSampleSystem(foreign, true, second, error), sample::MakeResult::Refused);
    // The listing must hold this one name, which shows that the refusal neither removed the file
    // nor began a sample beside it.
    EXPECT_EQ(QDir(foreign).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{S("keep.txt")});
}
