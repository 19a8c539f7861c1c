#pragma once
// A served system on a temporary drive for engine tests: a Windows tree, a
// Program Files tree, a folder of copies, a program folder for the log, and
// 7-Zip as the archiver.

#include "engine/Globals.h"
#include "engine/UBackup.h"
#include "support/TempDrive.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <vector>

// Failures show the numbers of file kinds and folder states.
inline void PrintTo(TFileKind kind, std::ostream* os) {
    *os << "TFileKind(" << static_cast<int>(kind) << ')';
}

inline void PrintTo(TIncluded included, std::ostream* os) {
    *os << "TIncluded(" << static_cast<int>(included) << ')';
}

class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A selection whose root has the given state.
    static TSelection whole(int state = 1);

    // Collects both trees, runs the backup and writes the descriptor.
    void backup(const QString& copyName, const TSelection& windows, const TSelection& pfiles);

    // Gives another job (a reader or a restore) the folder of copies, the
    // system's folders and the archiver table of `job`.
    void useValues(TBackUp& other) const;

    // The lines of a section of a descriptor in the folder of copies.
    QStringList section(const QString& copy, const QString& name) const;
    QString descriptorText(const QString& copy) const;
    // The paths stored in an archive of the folder of copies ('/' separators),
    // files only, sorted.
    std::set<QString> archiveFiles(const QString& archive) const;
    QStringList logLines() const;

    // Puts a stand-in archiver in front of 7-Zip that records every list it is
    // given (its working folder, then the lines) into recordedLists().
    void useRecordingArchiver();
    QStringList recordedLists() const;
    // Makes the archiver a script with the given body.
    void useArchiverScript(const QByteArray& body);

    // Sets every file of the Windows tree to one last-write time, so that
    // descriptors are predictable.
    void stampAll(std::uint32_t dosTime);

    testsupport::TempDrive drive;
    TBackUp job;
    std::vector<std::pair<int, int>> progress;
    QString windows; // M:\WINDOWS\ .
    QString pfiles;  // M:\Program Files\ .
    QString copies;  // M:\Copies\ .

private:
    QByteArray previousTmp_;
};
