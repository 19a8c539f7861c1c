// The check of a copy: descriptors, archives, contents and distribution
// entries, read only.

#include "engine/Verify.h"

#include "engine/ArchiveListing.h"
#include "engine/Copy.h"
#include "engine/FileUtils.h"
#include "engine/UBackup.h"
#include "formats/FDI.h"
#include "formats/IniText.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using Progress = std::function<void(TTask, int)>;

} // namespace

// Reads the descriptor anew on every call and passes on what IncompleteFault says of it. An empty
// string means no fault, the convention readChain and FindOrphans rely on too.
QString DescriptorFault(const QString& dosFile) {
    return ReadCopy(dosFile).IncompleteFault();
}

namespace {

// The names are compared with their case, so ArchiverProgramName has to deliver the name in the
// form written here for a program to count as 7-Zip.
bool isSevenZip(const QString& program) {
    const QString name = ArchiverProgramName(program);
    return name == QLatin1String("7z") || name == QLatin1String("7za") ||
           name == QLatin1String("7zz") || name == QLatin1String("7zr");
}

// A program the host can run directly.
QString runnable(const QString& program) {
    // Only an absolute host path passes. A program that was not found and a Windows .exe both give
    // an empty string, because testArchive starts the result directly with QProcess.
    const QString found = host::FindProgram(program);
    if (!found.startsWith(QLatin1Char('/')) ||
        found.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return {};
    return found;
}

// One item of an archive as its archiver lists it.
struct ArchiveItem {
    // The key checkArchive looks files up by, so both sides must be folded the same way.
    QString Path; // lower case, with slashes
    // Bytes of content. testArchive cuts the extracted stream into items by this number alone.
    std::int64_t Size = 0;
    // Folders contribute no bytes to the stream and can never stand for a recorded file.
    bool Folder = false;
    bool Complete = false; // its whole content came through the stream
    // Has a meaning only when Complete is set; until then it is just the initial zero.
    std::uint32_t StreamCRC = 0;
};

// The order of Items must stay as listed: testArchive assigns the streamed bytes by position, and
// ByPath holds indexes into Items. When an archive lists a path twice, ByPath leads to the later
// item.
struct Listing {
    std::vector<ArchiveItem> Items; // in the archive's order
    QHash<QString, int> ByPath;
};

// Gives the end of a program's output for a message. With 5 lines and a count of 3, mid starts at
// index 2; with fewer lines than the count the start is held at 0 and all of them come back.
QStringList lastLines(const QByteArray& text, int count) {
    QStringList lines = host::DecodeText(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    // Trimming can turn a line of blanks or a lone carriage return into an empty one, which the
    // split did not drop. These go before counting, so they do not use up the few lines shown.
    lines.removeAll(QString());
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

// Lists an archive with `7z l -slt` or tar's listing; false with the
// reason when the program cannot.
bool listArchive(const QString& sevenZip, const QString& archive, Listing& listing, QString& why) {
    // Only path, size and folder flag are taken over; Complete and StreamCRC stay unset until
    // testArchive has streamed the content.
    TArchiveListing listed;
    if (!ListArchive(sevenZip, archive, listed, why))
        return false;
    listing.Items.reserve(listed.Entries.size());
    for (const TArchiveEntry& entry : listed.Entries) {
        ArchiveItem item;
        item.Path = host::LowerCase(entry.Path);
        item.Size = entry.Size;
        item.Folder = entry.Folder;
        // The index is taken before the item is appended, so the first item gets 0. This must also
        // come before the move below, which takes the path out of the item.
        listing.ByPath.insert(item.Path, static_cast<int>(listing.Items.size()));
        listing.Items.push_back(std::move(item));
    }
    return true;
}

// Runs the archiver's test of an archive (7-Zip's `t`, tar's listing,
// which reads the whole archive through its decompressor and so its
// checksums), or, when contents are to be checked, its extraction to
// standard output, which tests the same and hands over every item's content
// in the listing's order. The CRC-32 of each item's content goes into the
// listing. False with the archiver's last lines when the archive fails;
// `stopped` when the check was stopped.
bool testArchive(const QString& archiver, const QString& archive, bool stream, Listing& listing,
                 const std::atomic<bool>* stop, bool& stopped, QString& why) {
    // Tar and 7-Zip need different options for the same two jobs, test and stream. What follows
    // the start of the program is common to both.
    const bool tar = IsTarProgram(archiver);
    const QString name = tar ? QStringLiteral("tar") : QStringLiteral("7-Zip");
    QStringList args;
    if (tar) {
        // GNU tar would read a name with a colon as a file on another machine; --force-local
        // prevents that. Joining the name to --file= keeps a name that begins with a dash from
        // being read as an option.
        args << (stream ? QStringList{QStringLiteral("--extract"), QStringLiteral("--to-stdout")}
                        : QStringList{QStringLiteral("--list")})
             << QStringLiteral("--force-local") << QStringLiteral("--file=") + archive;
    } else {
        // With -so the content goes to standard output instead of to files, and -bd turns the
        // progress indicator off. The -- ends the switches, so an archive name beginning with a
        // dash is still taken as a name.
        args << (stream ? QStringList{QStringLiteral("x"), QStringLiteral("-so")}
                        : QStringList{QStringLiteral("t")})
             << QStringLiteral("-bd") << QStringLiteral("--") << archive;
    }
    QProcess p;
    p.start(archiver, args);
    if (!p.waitForStarted()) {
        // Nothing has been read at this point, so no item is Complete and checkArchive compares no
        // checksums after this failure.
        why = name + QStringLiteral(" cannot be started");
        return false;
    }
    // A program that asks for input, such as a password, now meets the end of its input instead of
    // waiting for an answer that cannot come.
    p.closeWriteChannel();
    // The item the next streamed byte belongs to; left and crc describe the unfinished part of
    // that same item.
    std::size_t index = 0;
    std::int64_t left = 0;
    std::uint32_t crc = 0;
    std::int64_t extra = 0; // bytes beyond the listed items
    // Moves index to the next item that has bytes in the stream. Empty files on the way are
    // complete at once, with 0, the CRC-32 of no data. When an item remains, left is above zero
    // afterwards; feed depends on this, since a left of zero would make it take nothing and loop
    // for ever.
    auto skipEmpty = [&] {
        while (index < listing.Items.size()) {
            ArchiveItem& item = listing.Items[index];
            if (!item.Folder && item.Size > 0)
                break;
            if (!item.Folder) {
                item.Complete = true;
                item.StreamCRC = 0;
            }
            ++index;
        }
        if (index < listing.Items.size()) {
            left = listing.Items[index].Size;
            // The start value zlib prescribes for a new checksum; each item needs its own.
            crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
        }
    };
    // Must run before the first byte is fed. It also finishes an archive that holds nothing but
    // folders and empty files, for which the stream brings no data at all.
    skipEmpty();
    // Deals a chunk out to the items, whose borders need not match the chunk's. With items of 5
    // and 3 bytes and chunks of 6 and 2, the first chunk completes item one and gives one byte to
    // item two, leaving 2; the second chunk completes item two.
    auto feed = [&](const QByteArray& chunk) {
        const char* data = chunk.constData();
        qsizetype size = chunk.size();
        while (size > 0) {
            if (index >= listing.Items.size()) {
                // All listed items are filled, so these bytes belong to none. They are only
                // counted, and any count above zero fails the archive at the end.
                extra += size;
                return;
            }
            // The smaller of what the item still lacks and what the chunk still has. The
            // comparison is made in 64 bits because an item may be far larger than a chunk.
            const qsizetype take = static_cast<qsizetype>(std::min<std::int64_t>(left, size));
            crc = static_cast<std::uint32_t>(
                ::crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(take)));
            data += take;
            size -= take;
            left -= take;
            if (left == 0) {
                ArchiveItem& item = listing.Items[index];
                item.Complete = true;
                item.StreamCRC = crc;
                ++index;
                // Sets left and crc for the next item before the loop goes on with the rest of the
                // chunk.
                skipEmpty();
            }
        }
    };
    // Reads until the program has ended and its output is used up. Each wait is limited to 100 ms,
    // so a stop request is noticed soon even while the archiver is silent.
    for (;;) {
        if (stop && stop->load()) {
            p.kill();
            // Waits for the killed process to be gone, so that the QProcess is not destroyed while
            // its program still runs.
            p.waitForFinished(-1);
            stopped = true;
            return false;
        }
        // Buffered output is looked at first, so data that arrived just before the program ended
        // is still read. A failed wait means either a timeout or the end of the process, and the
        // state tells which.
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(100)) {
            if (p.state() == QProcess::NotRunning)
                break;
            continue;
        }
        // Reads up to 1,048,576 bytes. The output has to be taken even when contents are not
        // checked: left in the buffer it would keep bytesAvailable above zero, and the loop would
        // never reach its end.
        const QByteArray chunk = p.read(1 << 20);
        if (stream)
            feed(chunk);
    }
    p.waitForFinished(-1);
    if (stream)
        feed(p.readAllStandardOutput());
    // This is judged before the comparison with the listing: a damaged archive usually also
    // delivers too few bytes, and the archiver's own words explain that better. Any exit code but
    // 0 counts, so 7-Zip's code for warnings is a failure as well.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        why = QStringLiteral("the archive fails %1's test").arg(name);
        const QStringList tail = lastLines(p.readAllStandardError(), 3);
        if (!tail.isEmpty())
            why += QStringLiteral(" (") + tail.join(QStringLiteral("; ")) + QLatin1Char(')');
        return false;
    }
    // Applies to a program that reported success: either items remained unfilled or bytes were
    // left over. In both cases the cut into items cannot be relied on, so the archive fails.
    if (stream && (index < listing.Items.size() || extra > 0)) {
        why = QStringLiteral("the archive's content does not match its listing");
        return false;
    }
    return true;
}

// One copy of the chain, read into a job of its own.
struct ChainCopy {
    // The name the copy was asked for by: the request's for the top copy, the BaseIni of the copy
    // before for the others.
    QString Name;
    // The descriptor's path, given as the place of problems that concern the copy as a whole.
    QString File;
    // Held by pointer, so the job keeps its address when chain_ grows; checkArchives stores
    // pointers to jobs and their files.
    std::unique_ptr<TBackUp> Job;
};

// Carries out one check and gathers its findings in report_. Run first reads the chain of
// descriptors into chain_, newest copy first, then tests archives and distribution entries from
// those jobs. Findings about single files or copies become Problems and the check goes on; Error
// is for what keeps the check from being done. An object serves for one Run, since finish moves
// the report out.
class Verifier {
public:
    Verifier(const TVerifyRequest& request, const Progress& progress, const std::atomic<bool>* stop)
        : request_(request), progress_(progress), stop_(stop) {
        // Ends with a backslash from here on, so file names are appended to it directly.
        copies_ = AddSlash(request.Values.CopiesFolder);
    }

    // The chain is read whole even when request_.Chain is false, because the files kept by base
    // copies are looked up in it. That flag only decides whether archives and distribution are
    // checked for every copy or for the top one alone.
    TVerifyReport Run() {
        report(TTask::VerifyCopy, 0);
        if (!readChain() || stopped())
            return finish();
        report(TTask::VerifyArchives, 0);
        const std::size_t checked =
            request_.Chain ? chain_.size() : std::min<std::size_t>(1, chain_.size());
        checkArchives(checked);
        if (stopped())
            return finish();
        report(TTask::VerifyArchives, 100);
        report(TTask::VerifyDistribution, 0);
        for (std::size_t i = 0; i < checked && !stopped(); ++i)
            checkDistribution(*chain_[i].Job);
        report(TTask::VerifyDistribution, 100);
        return finish();
    }

private:
    // Looks at the flag afresh each time; a null pointer means the check cannot be stopped.
    bool stopped() const { return stop_ && stop_->load(); }

    void report(TTask task, int percent) {
        if (progress_)
            progress_(task, percent);
    }

    // A stop is written as the error only when no earlier error is there to be kept. The report is
    // moved out, so this must be the last use of it.
    TVerifyReport finish() {
        if (stopped() && report_.Error.isEmpty())
            report_.Error = QStringLiteral("the check was stopped");
        return std::move(report_);
    }

    void problem(TProblemKind kind, const QString& text, const QString& path) {
        report_.Problems.push_back({kind, text, path});
    }

    // The copy read into a job of its own; the names it refused are problems.
    std::unique_ptr<TBackUp> takeCopy(const TCopy& copy) {
        auto job = std::make_unique<TBackUp>();
        // Set before TakeCopy, so the job knows its folder while it takes the copy over.
        job->Values.CopiesFolder = copies_;
        job->TakeCopy(copy);
        for (const TJobProblem& p : job->Problems)
            problem(p.Kind, p.Text, p.Path);
        // They are in the report now; the job kept in chain_ should not carry them a second time.
        job->Problems.clear();
        return job;
    }

    // False means the requested copy itself cannot be checked, and Error says why. A fault further
    // back is only a problem: the result is still true, and the copies read so far are checked.
    bool readChain() {
        // The name comes from the request and becomes part of a path, so it is tested in the form
        // it has on disk, extension included, before any file is opened.
        if (!IsSafeFileName(request_.Copy + QStringLiteral(".bcu"))) {
            report_.Error = QStringLiteral("no copy named ") + request_.Copy;
            return false;
        }
        QString expected; // the digest the copy before records of its base
        // Why the entries kept by copies past the chain's end cannot be found.
        QString chainEnd = QStringLiteral("the chain of base copies ends before the copy that "
                                          "holds the file");
        bool failed = false; // the copy asked for cannot be checked at all
        // A copy the check refuses ends the chain: at the top the check
        // fails, further back the copy is a problem.
        auto refuse = [&](bool top, const QString& text, const QString& path) {
            // The result is false in both cases, which makes the callback that returns it end the
            // walk along the chain.
            if (top) {
                report_.Error = text;
                failed = true;
            } else {
                problem(TProblemKind::DamagedCopy, text, path);
                chainBroken_ = true;
            }
            return false;
        };
        // The callback sees the copies from the requested one back to its oldest base. The order
        // of its tests matters: completeness first, then whether this is the base that was
        // recorded, then damage. A stranger under the base's name is therefore reported as a
        // replaced base, not for its own damage.
        const TCopyChain chain =
            ReadCopyChain(copies_, request_.Copy, TCopyReading::Full, [&](const TCopy& copy) {
                if (stopped())
                    return false;
                // Each accepted copy is appended and each refused one ends the walk, so chain_ is
                // empty only for the copy asked for.
                const bool top = chain_.empty();
                const QString name =
                    top ? request_.Copy : CopyNameOfBase(chain_.back().Job->BaseIni);
                if (const QString fault = copy.IncompleteFault(); !fault.isEmpty())
                    return refuse(top, top ? fault + QStringLiteral(": ") + copy.File : fault,
                                  copy.File);
                // A later copy given the base's name is not the base: the
                // chain ends before it, and the files kept there are named
                // below.
                if (const QString replaced =
                        top ? QString() : BaseIdentityFault(copy.File, expected);
                    !replaced.isEmpty()) {
                    // chainBroken_ stays false here on purpose: the loop at the end then names
                    // each file that lay in the replaced copy or behind it, with the text set in
                    // chainEnd.
                    problem(TProblemKind::DamagedChain,
                            QStringLiteral("the base copy %1 was replaced by another copy of "
                                           "that name (%2)")
                                .arg(name, replaced),
                            copy.File);
                    chainEnd = QStringLiteral("the copy that holds the file, %1, was replaced by "
                                              "another copy of that name")
                                   .arg(name);
                    return false;
                }
                if (!copy.Damage.isEmpty())
                    return refuse(top, copy.Damage, copy.File);
                ChainCopy read{name, copy.File, takeCopy(copy)};
                ++report_.Descriptors;
                // The digest this copy recorded of its base, against which the next descriptor in
                // the walk is measured. The top copy has none to meet.
                expected = copy.BaseDigest;
                chain_.push_back(std::move(read));
                return true;
            });
        if (failed)
            return false;
        // Missing and TooDeep set chainBroken_, so one problem stands for all files behind the
        // gap. Loop and RefusedName leave it unset, and the files that cannot be found are named
        // one by one below.
        switch (chain.End) {
        case TChainEnd::Complete:
        case TChainEnd::Halted:
            break;
        case TChainEnd::Loop:
            problem(TProblemKind::DamagedChain,
                    QStringLiteral("the chain of base copies leads back to the copy ") +
                        chain.EndName,
                    chain.EndFile);
            break;
        case TChainEnd::RefusedName:
            problem(TProblemKind::DamagedChain, QStringLiteral("the base copy's name is refused"),
                    chain.EndName);
            break;
        case TChainEnd::Missing:
            // No copy was accepted yet, so the missing one is the requested copy itself, which is
            // an error and not a problem of the chain.
            if (chain_.empty()) {
                report_.Error =
                    QStringLiteral("no copy named %1 in %2").arg(chain.EndName, copies_);
                return false;
            }
            problem(TProblemKind::MissingCopy,
                    QStringLiteral("the base copy %1 is missing").arg(chain.EndName),
                    chain.EndFile);
            chainBroken_ = true;
            break;
        case TChainEnd::TooDeep:
            problem(TProblemKind::DamagedChain,
                    QStringLiteral("the chain of base copies is longer than %1 copies")
                        .arg(kMaxCopyLevel),
                    chain.EndFile);
            chainBroken_ = true;
            break;
        }
        // Every entry kept by a base copy lies in a copy the chain holds.
        if (!chainBroken_) {
            // For an archived file Origin counts the copies to go back from the one that lists it.
            // In a chain of 2 copies, a file of the top copy with Origin 1 is found at index 1;
            // with Origin 2 it would need index 2, which does not exist, and is reported.
            for (std::size_t depth = 0; depth < chain_.size(); ++depth) {
                const TBackUp& job = *chain_[depth].Job;
                for (const TWindowsFile& f : job.Files) {
                    if (f.Kind == TFileKind::Archived && f.Origin > 0 &&
                        depth + static_cast<std::size_t>(f.Origin) >= chain_.size()) {
                        problem(TProblemKind::DamagedChain, chainEnd,
                                job.FolderPath(f.Folder) + f.Name);
                    }
                }
            }
        }
        report(TTask::VerifyCopy, 100);
        return true;
    }

    // Collects the work of all copies first, so that progress can be given as a share of the whole
    // and no archiver is asked for when there is nothing to test.
    void checkArchives(std::size_t count) {
        // The archives to test, with the entries each must hold.
        struct Work {
            // Points into chain_, as Entries does; chain_ is not changed while the work is done.
            const TBackUp* Job;
            QString Archive; // DOS path
            std::vector<const TWindowsFile*> Entries;
        };
        std::vector<Work> work;
        for (std::size_t c = 0; c < count; ++c) {
            const TBackUp& job = *chain_[c].Job;
            Work windows{&job, job.ArchiveNameWindows, {}};
            Work pfiles{&job, job.ArchiveNamePFiles, {}};
            for (const TWindowsFile& f : job.Files) {
                // Origin 0 means the file lies in this copy's own archive. Files with a higher
                // Origin belong to the archive of a base copy, and those with InCab to the
                // distribution.
                if (f.Kind == TFileKind::Archived && f.Origin == 0 && !f.InCab)
                    (job.IsWindowsFolder(f.Folder) ? windows : pfiles).Entries.push_back(&f);
            }
            for (Work* w : {&windows, &pfiles}) {
                // An archive that holds none of the wanted files is neither looked for nor missed.
                if (w->Entries.empty())
                    continue;
                // Has to be tested before the folder is put in front, after which the name would
                // no longer be empty.
                if (w->Archive.isEmpty()) {
                    problem(TProblemKind::DamagedCopy,
                            QStringLiteral("the copy names no archive for %1 of its files")
                                .arg(w->Entries.size()),
                            chain_[c].File);
                    continue;
                }
                w->Archive = copies_ + w->Archive;
                work.push_back(std::move(*w));
            }
        }
        if (work.empty())
            return;
        // Makes sure a program for the top copy's type exists before any archive is begun. Without
        // one chooseArchiver has set Error, and the check ends there.
        if (chooseArchiver(chain_.front().Job->ArchiveType).isEmpty())
            return;
        for (std::size_t i = 0; i < work.size() && !stopped(); ++i) {
            // The share of archives already done: with three of them 0, 33 and 66. The 100 is
            // reported by Run.
            report(TTask::VerifyArchives, static_cast<int>(i * 100 / work.size()));
            // The copies of a chain may have been made with different archivers.
            const QString archiver = chooseArchiver(work[i].Job->ArchiveType);
            if (archiver.isEmpty())
                return;
            checkArchive(archiver, *work[i].Job, work[i].Archive, work[i].Entries);
        }
    }

    // The program that tests archives of the type; the first one found is
    // the report's.
    QString chooseArchiver(const QString& type) {
        // Programs found are remembered by type in lower case, so the search runs once for each
        // type. A failed search is not remembered but sets Error, and the callers stop at that.
        const QString key = host::LowerCase(type);
        if (const auto it = archivers_.constFind(key); it != archivers_.cend())
            return *it;
        const QString archiver = VerifyArchiver(request_.Values, type);
        if (archiver.isEmpty()) {
            report_.Error =
                QStringLiteral("no 7-Zip (7z or 7zz) was found to test the archives with");
            return {};
        }
        archivers_.insert(key, archiver);
        if (report_.Archiver.isEmpty())
            report_.Archiver = archiver;
        return archiver;
    }

    void checkArchive(const QString& archiver, const TBackUp& job, const QString& archive,
                      const std::vector<const TWindowsFile*>& entries) {
        const std::optional<QString> hostArchive = host::HostPath(archive);
        // Either there is no host path for the name or no file at it; for the report both are a
        // missing archive, and it is not counted as tested.
        if (!hostArchive || !host::FileExists(archive)) {
            problem(TProblemKind::MissingArchive, QStringLiteral("the archive is missing"),
                    archive);
            return;
        }
        ++report_.Archives;
        Listing listing;
        QString why;
        if (!listArchive(archiver, *hostArchive, listing, why)) {
            problem(TProblemKind::DamagedArchive, why, archive);
            return;
        }
        // Each entry's item in the archive.
        std::vector<int> items(entries.size(), -1);
        // Set once a matched file has a recorded CRC-32. Without any, the plain test is enough and
        // no content has to be streamed.
        bool contents = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TWindowsFile& f = *entries[i];
            const QString& folder = job.Folders[static_cast<std::size_t>(f.Folder)].Name;
            // Builds the name as the listing has it: folder "system32\drivers" and file "A.sys"
            // become "system32/drivers/a.sys". Files of the root folder have no folder part and so
            // no leading slash.
            QString path = folder.isEmpty() ? f.Name : folder + QLatin1Char('\\') + f.Name;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const auto it = listing.ByPath.constFind(host::LowerCase(path));
            if (it == listing.ByPath.cend() ||
                listing.Items[static_cast<std::size_t>(*it)].Folder) {
                problem(TProblemKind::DamagedArchive,
                        QStringLiteral("the file is not in the archive ") + archive,
                        job.FolderPath(f.Folder) + f.Name);
                continue;
            }
            const ArchiveItem& item = listing.Items[static_cast<std::size_t>(*it)];
            // A different size already proves the mismatch. The entry keeps -1 in items, so it is
            // not reported again for its checksum.
            if (item.Size != f.Size) {
                problem(TProblemKind::DamagedArchive,
                        QStringLiteral("the archive %1 holds %2 bytes of the file, the copy "
                                       "recorded %3")
                            .arg(archive)
                            .arg(item.Size)
                            .arg(f.Size),
                        job.FolderPath(f.Folder) + f.Name);
                continue;
            }
            ++report_.Entries;
            items[i] = *it;
            contents = contents || f.CRC != 0;
        }
        // Set by testArchive, apart from the member function of that name, to tell a failure
        // caused by a stop request from one of the archive. Only the latter is a problem.
        bool stopped = false;
        if (!testArchive(archiver, *hostArchive, contents, listing, stop_, stopped, why)) {
            if (!stopped)
                problem(TProblemKind::DamagedArchive, why, archive);
        }
        // A failed test does not end the function: items that came through whole before the
        // failure are still compared, so the report can name the files concerned.
        if (stopped || !contents)
            return;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TWindowsFile& f = *entries[i];
            // Skips files not matched above and those for which the copy recorded 0, which stands
            // for no checksum.
            if (items[i] < 0 || f.CRC == 0)
                continue;
            const ArchiveItem& item = listing.Items[static_cast<std::size_t>(items[i])];
            // An item can be incomplete here only after a failed test, and that has been reported
            // for the archive already.
            if (!item.Complete)
                continue;
            ++report_.Checksums;
            if (item.StreamCRC != f.CRC)
                problem(TProblemKind::DamagedArchive,
                        QStringLiteral("the archived content differs from the copy's CRC-32 "
                                       "(%1, recorded %2)")
                            .arg(HexToStr(static_cast<std::int32_t>(item.StreamCRC)),
                                 HexToStr(static_cast<std::int32_t>(f.CRC))),
                        job.FolderPath(f.Folder) + f.Name);
        }
    }

    // Checks the files a copy did not archive because they can be taken from the distribution's
    // cabinets. Each cabinet is read once, on the first file that needs it, and every file is then
    // compared with what was found in it.
    void checkDistribution(const TBackUp& job) {
        std::vector<const TWindowsFile*> entries;
        for (const TWindowsFile& f : job.Files) {
            if (f.InCab)
                entries.push_back(&f);
        }
        if (entries.empty())
            return;
        // A folder given in the request takes precedence over the one the copy recorded.
        const QString folder =
            AddSlash(request_.CabFolder.isEmpty() ? job.CabFolder : request_.CabFolder);
        // A lone backslash means that neither the request nor the copy names a folder. An
        // unreachable folder is noted apart from the problems, once for all copies that share it,
        // since it says nothing about the copy's state.
        if (folder == QLatin1String("\\") || !host::FolderExists(folder)) {
            const QString shown = RemoveSlash(folder);
            if (!report_.UnreachableDistribution.contains(shown))
                report_.UnreachableDistribution << shown;
            return;
        }
        // The names each entry of a disk is looked for under, lower case.
        QHash<int, QSet<QString>> wanted;
        // For these files Origin is the number of the disk. All names are gathered before any
        // cabinet is opened, because readCabinet decodes only the names it is given and is called
        // once per disk.
        for (const TWindowsFile* f : entries)
            wanted[f->Origin].insert(host::LowerCase(f->Name));
        // What each cabinet holds.
        QHash<int, std::optional<CabinetContent>> cabinets;
        int done = 0;
        for (const TWindowsFile* f : entries) {
            if (stopped())
                return;
            // The counter moves on for every file, also for those skipped below.
            report(TTask::VerifyDistribution,
                   static_cast<int>(static_cast<std::int64_t>(done++) * 100 /
                                    static_cast<std::int64_t>(entries.size())));
            const int disk = f->Origin;
            const QString path = job.FolderPath(f->Folder) + f->Name;
            // Disks are numbered from 1 and SourceNames from 0, so disk 1 uses SourceNames[0]. A
            // number outside 1 to kSourceNames gives an empty name and is reported instead of
            // being used as an index.
            const QString cabinet =
                disk >= 1 && disk <= kSourceNames ? job.SourceNames[disk - 1] : QString();
            if (cabinet.isEmpty() || !IsSafeFileName(cabinet)) {
                problem(TProblemKind::DamagedCopy,
                        QStringLiteral("the copy names no cabinet of the distribution for the "
                                       "file"),
                        path);
                continue;
            }
            // The result is stored even when it is empty, so a missing cabinet is tried and
            // reported once, not for each of its files.
            if (!cabinets.contains(disk))
                cabinets.insert(disk, readCabinet(folder, cabinet, wanted.value(disk)));
            const auto& content = cabinets[disk];
            if (!content)
                continue;
            const QHash<QString, std::int64_t>* names = &content->Names;
            const QString lower = host::LowerCase(f->Name);
            const auto it = names->constFind(lower);
            // Must come before the size comparison: readCabinet enters files it could not decode
            // with a size of -1, which would otherwise be shown as a cabinet holding -1 bytes.
            if (content->Damaged.contains(lower)) {
                problem(TProblemKind::DamagedDistribution,
                        QStringLiteral("the file cannot be extracted whole from the "
                                       "distribution's cabinet %1: the cabinet is damaged")
                            .arg(folder + cabinet),
                        path);
            } else if (it == names->cend()) {
                problem(TProblemKind::DamagedDistribution,
                        QStringLiteral("the file is not in the distribution's cabinet ") + folder +
                            cabinet,
                        path);
            } else if (*it != f->Size) {
                problem(TProblemKind::DamagedDistribution,
                        QStringLiteral("the distribution's cabinet %1 holds %2 bytes of the "
                                       "file, the copy recorded %3")
                            .arg(folder + cabinet)
                            .arg(*it)
                            .arg(f->Size),
                        path);
            } else {
                ++report_.DistributionEntries;
            }
        }
    }

    // The names a cabinet holds and those of them that cannot be extracted.
    struct CabinetContent {
        // Only the last part of the path inside the cabinet, so files of the same name in
        // different folders share one entry.
        QHash<QString, std::int64_t> Names; // lower case, with their sizes
        QSet<QString> Damaged;              // lower case
    };

    // Reads a cabinet's names; the files named in `wanted` (lower case) are
    // decoded whole, which checks the cabinet's data and its checksums
    // where they are stored, and nothing is written.
    std::optional<CabinetContent> readCabinet(const QString& folder, const QString& cabinet,
                                              const QSet<QString>& wanted) {
        if (!host::FileExists(folder + cabinet)) {
            problem(TProblemKind::MissingDistribution,
                    QStringLiteral("the distribution's cabinet is missing"), folder + cabinet);
            return std::nullopt;
        }
        TFDI reader;
        CabinetContent content;
        // For "i386\A.SYS" this gives "a.sys". Without a backslash lastIndexOf returns -1, mid
        // starts at 0 and the whole name is kept.
        auto baseName = [](const QString& name) {
            return host::LowerCase(name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1));
        };
        const bool read =
            reader.Usable() &&
            reader.ExtractCabinet(
                cabinet, folder, 0,
                [&](TFDINotificationType type, const TFDINotification& n) -> TFDIHandle {
                    // Ends the decoding at the next notification; large cabinets can take long,
                    // and this is the only place a stop is noticed while one is read.
                    if (stopped())
                        return TFDI::Abort;
                    // Arrives when a file opened below is complete. A false result from
                    // CloseTarget marks the file as damaged; Done lets the reader go on with the
                    // next one.
                    if (type == TFDINotificationType::CloseFileInfo) {
                        if (!n.Reader->CloseTarget(n.Handle, n.Date, n.Time))
                            content.Damaged.insert(baseName(n.Name));
                        return TFDI::Done;
                    }
                    if (type != TFDINotificationType::CopyFile &&
                        type != TFDINotificationType::PartialFile)
                        return TFDI::Skip;
                    const QString name = baseName(n.Name);
                    // Every file seen is listed, wanted or not. A file continued from an earlier
                    // cabinet comes as PartialFile and is listed too, but it is never decoded
                    // here.
                    content.Names.insert(name, n.Size);
                    if (type == TFDINotificationType::CopyFile && wanted.contains(name))
                        return n.Reader->CreateDiscardTarget();
                    return TFDI::Skip;
                },
                nullptr);
        // The files the reader could not decode (named or not before).
        for (const QString& failed : std::as_const(reader.FailedFiles)) {
            // Replaces a size entered before, so a failed file is known by name while its size can
            // match no recorded one.
            content.Names.insert(baseName(failed), -1);
            content.Damaged.insert(baseName(failed));
        }
        // A reader that failed but still found names returns them, and the files are then judged
        // one by one. Only when nothing at all was read is the cabinet itself the problem.
        if (!read && !stopped() && content.Names.isEmpty()) {
            problem(TProblemKind::DamagedDistribution,
                    QStringLiteral("the distribution's cabinet cannot be read"), folder + cabinet);
            return std::nullopt;
        }
        // An interrupted reading has seen only some of the names, and the rest would look as if
        // they were absent from the cabinet.
        if (stopped())
            return std::nullopt;
        return content;
    }

    // The request and the progress function are held by reference, so the caller's objects must
    // outlive the Verifier.
    const TVerifyRequest& request_;
    const Progress& progress_;
    const std::atomic<bool>* stop_;
    QString copies_;
    std::vector<ChainCopy> chain_;
    // Set when the end of the chain has been reported as one problem; the search for files behind
    // it is then left out.
    bool chainBroken_ = false;
    QHash<QString, QString> archivers_; // lower-case archive type -> its tester
    TVerifyReport report_;
};

} // namespace

// Prefers the program configured for the type and otherwise falls back to a 7-Zip found on the
// host. An empty result means that archives of this type cannot be tested.
QString VerifyArchiver(const vdl::ProcessValues& values, const QString& type) {
    for (const TArchiverParameter& a : values.Archivers) {
        if (!host::SameText(a.Type, type))
            continue;
        // UPath is used whenever it is set, Path only in its place.
        const QString program = a.UPath.isEmpty() ? a.Path : a.UPath;
        // tar reads its own archives; 7-Zip reads those of the others.
        if (isSevenZip(program) || IsTarProgram(program)) {
            const QString found = runnable(program);
            if (!found.isEmpty())
                return found;
        }
        // Only the first entry of the type counts. If its program is neither 7-Zip nor tar, or
        // cannot be run, the general search below takes over.
        break;
    }
    for (const QString& name : {QStringLiteral("7z"), QStringLiteral("7zz")}) {
        const QString found = runnable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// An empty progress function and a null stop pointer are both accepted. The flag is atomic, so
// another thread may set it while the check runs.
TVerifyReport VerifyCopy(const TVerifyRequest& request, const Progress& progress,
                         const std::atomic<bool>* stop) {
    Verifier verifier(request, progress, stop);
    return verifier.Run();
}

QStringList TVerifyReport::SummaryLines() const {
    QStringList lines;
    // With an error the counts would describe an unfinished check, so the message stands alone.
    if (!Error.isEmpty()) {
        lines << QStringLiteral("The copy could not be checked: ") + Error;
        return lines;
    }
    lines << QStringLiteral("Descriptors read: %1").arg(Descriptors);
    lines << QStringLiteral("Archives tested: %1%2")
                 .arg(Archives)
                 .arg(Archiver.isEmpty() ? QString()
                                         : QStringLiteral(" (with ") + Archiver + QLatin1Char(')'));
    lines << QStringLiteral("Archived files found: %1").arg(Entries);
    lines << QStringLiteral("Contents checked against their CRC-32: %1").arg(Checksums);
    lines << QStringLiteral("Files found in the distribution: %1").arg(DistributionEntries);
    // These lines come in addition to the problems: a report may say that no problems were found
    // and still list folders whose files were not looked for.
    for (const QString& folder : UnreachableDistribution)
        lines << QStringLiteral("The distribution folder %1 cannot be reached: its files were "
                                "not looked for")
                     .arg(folder);
    if (Problems.empty()) {
        lines << QStringLiteral("No problems found.");
    } else {
        lines << QStringLiteral("Problems found: %1").arg(Problems.size());
        for (const TJobProblem& p : Problems)
            lines << QStringLiteral("  ") + p.Text + QStringLiteral(": ") + PrintableName(p.Path);
    }
    return lines;
}

namespace {

// What a run keeps in the temporary folder: its own folder,
// "vdl-<pid>-<start>-<six random characters>", and, from older versions,
// list files "vdl-<pid>-<start>-<list><number>.lst".
const QRegularExpression kRunFolder(QStringLiteral("^vdl-([0-9]+)-([0-9]+)-[A-Za-z0-9]{6}$"));
const QRegularExpression
    kListFile(QStringLiteral("^vdl-([0-9]+)-([0-9]+)-[A-Z]{1,2}[0-9A-F]{6}\\.lst$"),
              QRegularExpression::CaseInsensitiveOption);

// The run tag of an entry a run left, empty for any other entry.
QString runTag(const host::FindEntry& e) {
    // A folder is matched against the folder pattern only, a file against the list file pattern
    // only. The tag is made of the first two numbers: "vdl-1234-99-aB3xY9" gives "1234-99", the
    // form ProcessTagRuns is asked with.
    const QRegularExpressionMatch m = (e.isFolder() ? kRunFolder : kListFile).match(e.Name);
    return m.hasMatch() ? m.captured(1) + QLatin1Char('-') + m.captured(2) : QString();
}

// True when this user owns the entry (not through a link): another user's
// entry of a shared temporary folder is never taken for one of ours.
bool ownEntry(const QString& dosPath) {
    const std::optional<QString> path = host::HostPath(dosPath);
    struct stat st;
    // Uses lstat, which describes a link itself and not its target. A name without a host path, or
    // an entry that has vanished meanwhile, counts as not owned.
    return path && ::lstat(QFile::encodeName(*path).constData(), &st) == 0 &&
           st.st_uid == ::geteuid();
}

// The entries of the temporary folder that runs left, with their run tags.
std::vector<std::pair<host::FindEntry, QString>> runEntries(const QString& tempFolder) {
    std::vector<host::FindEntry> entries;
    // The wildcard only narrows the listing; the pattern in runTag and the owner decide which
    // entries are kept.
    host::ListFolder(AddSlash(tempFolder) + QStringLiteral("vdl-*"), entries);
    std::vector<std::pair<host::FindEntry, QString>> out;
    for (host::FindEntry& e : entries) {
        QString tag = runTag(e);
        if (!tag.isEmpty() && ownEntry(AddSlash(tempFolder) + e.Name))
            out.emplace_back(std::move(e), std::move(tag));
    }
    return out;
}

// The size of the files of a folder of a run, not through links.
std::int64_t folderSize(const QString& dosFolder) {
    std::vector<host::FindEntry> entries;
    host::ListFolder(AddSlash(dosFolder) + QStringLiteral("*.*"), entries);
    std::int64_t size = 0;
    // Goes down through all levels, as the listing of a folder covers only its own entries.
    for (const host::FindEntry& e : entries)
        size += e.isFolder() ? folderSize(AddSlash(dosFolder) + e.Name) : e.Size;
    return size;
}

} // namespace

// An entry whose process is still running is left out, since that run may be using it.
std::vector<TOrphan> LeftoversOfEndedRuns(const QString& tempFolder) {
    std::vector<TOrphan> out;
    const QString temp = AddSlash(tempFolder);
    for (const auto& [e, tag] : runEntries(tempFolder)) {
        if (host::ProcessTagRuns(tag))
            continue;
        TOrphan o;
        o.Path = temp + e.Name;
        // Set for folders as well as for list files: it marks what came from the temporary folder,
        // and Folder tells the two apart.
        o.ListFile = true;
        o.Folder = e.isFolder();
        o.Size = o.Folder ? folderSize(o.Path) : std::max<std::int64_t>(e.Size, 0);
        out.push_back(o);
    }
    return out;
}

// Gathers four kinds of leftovers: archives no descriptor names, unfinished files of the
// descriptor writer, entries of ended runs in the temporary folder, and their staging folders. It
// only lists them and deletes nothing. What might still belong to a copy or to a running process
// is left out.
std::vector<TOrphan> FindOrphans(const QString& copiesFolder, const QString& tempFolder,
                                 const QStringList& archiveExtensions,
                                 const QStringList& stagingParents) {
    std::vector<TOrphan> orphans;
    const QString copies = AddSlash(copiesFolder);
    std::vector<host::FindEntry> entries;
    host::ListFolder(copies + QStringLiteral("*"), entries);

    // What the descriptors name, and the copies whose descriptor cannot be
    // read whole: their archives are unknown.
    QSet<QString> named;
    QStringList unknown;
    for (const host::FindEntry& e : entries) {
        if (e.isFolder() || !e.Name.endsWith(QLatin1String(".bcu"), Qt::CaseInsensitive))
            continue;
        const QString copy = e.Name.chopped(4);
        // The descriptor's own name is entered too, so it cannot be listed even if its extension
        // were among the archive extensions.
        named.insert(host::LowerCase(e.Name));
        // A descriptor whose name is refused is not opened; an empty TCopy takes its place and
        // names no archives.
        const TCopy read = IsSafeFileName(e.Name) ? ReadCopy(copies + e.Name) : TCopy();
        if (!read.IncompleteFault().isEmpty())
            unknown << host::LowerCase(copy);
        for (const QString& archive : {read.ArchiveNameWindows, read.ArchiveNamePFiles}) {
            if (!archive.isEmpty())
                named.insert(host::LowerCase(archive));
        }
    }
    // Compared with the text after the last dot, so the extensions have to be given without one.
    QSet<QString> extensions;
    for (const QString& ext : archiveExtensions) {
        if (!ext.isEmpty())
            extensions.insert(host::LowerCase(ext));
    }
    for (const host::FindEntry& e : entries) {
        const QString lower = host::LowerCase(e.Name);
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        // A dot at position 0 or none at all leaves no stem or no extension, and such a file is
        // not taken for an archive.
        if (e.isFolder() || dot <= 0 || named.contains(lower) ||
            !extensions.contains(lower.mid(dot + 1)) || !IsSafeFileName(e.Name))
            continue;
        const QString stem = lower.left(dot);
        // Leans towards keeping files: with an unreadable "full.bcu", both "full_w.7z" and
        // "fuller.7z" are passed over, because either could be an archive of that copy.
        const bool mayBelong = std::any_of(unknown.cbegin(), unknown.cend(),
                                           [&](const QString& c) { return stem.startsWith(c); });
        if (mayBelong)
            continue;
        const qint64 size = host::GetFileSize(copies + e.Name);
        orphans.push_back({copies + e.Name, std::max<qint64>(size, 0), false});
    }

    // What the whole-file writer was writing beside a descriptor when its
    // process ended: "<file>.vdl-<pid>-<n>".
    static const QRegularExpression writerTemporary(QStringLiteral("\\.vdl-([0-9]{1,10})-[0-9]+$"));
    // For "full.bcu.vdl-1234-7" the process number is 1234. At most ten digits are accepted, which
    // always fit the 64-bit conversion. If a process with that number runs, even an unrelated one,
    // the file is left out.
    for (const host::FindEntry& e : entries) {
        const QRegularExpressionMatch match = writerTemporary.match(e.Name);
        if (e.isFolder() || !match.hasMatch() || !IsSafeFileName(e.Name) ||
            host::ProcessIdRuns(match.captured(1).toLongLong()))
            continue;
        TOrphan o;
        o.Path = copies + e.Name;
        o.Size = std::max<qint64>(host::GetFileSize(o.Path), 0);
        o.Unfinished = true;
        orphans.push_back(o);
    }

    const std::vector<TOrphan> leftovers = LeftoversOfEndedRuns(tempFolder);
    orphans.insert(orphans.end(), leftovers.begin(), leftovers.end());
    QSet<QString> looked;
    // The temporary folder may also be among the staging parents; looked keeps it from being
    // searched twice, whatever the case or final slash of its name.
    for (const QString& parent : QStringList{tempFolder} + stagingParents) {
        if (parent.isEmpty() || looked.contains(host::LowerCase(AddSlash(parent))))
            continue;
        looked.insert(host::LowerCase(AddSlash(parent)));
        for (const QString& folder : host::StagingFoldersOfEndedRuns(parent)) {
            // What it holds, its links not followed.
            qint64 size = 0;
            QDirIterator it(host::HostPath(folder).value_or(QString()), QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                // For a link, size would give that of the file it points to, which is not part of
                // this folder.
                if (!it.fileInfo().isSymLink())
                    size += it.fileInfo().size();
            }
            TOrphan orphan{folder, size, false};
            orphan.Folder = true;
            orphans.push_back(orphan);
        }
    }
    return orphans;
}

// True when an entry of the folder belongs to a process that still runs. A run is recognised only
// by the entries it has made, so one that has created none yet does not show.
bool RunHoldsTemporaryFolder(const QString& tempFolder) {
    const auto entries = runEntries(tempFolder);
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const auto& entry) { return host::ProcessTagRuns(entry.second); });
}
