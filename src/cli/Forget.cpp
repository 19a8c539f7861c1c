/*
 * Carries out "forget --keep N": it reads the arguments, checks that the folder of copies can be
 * read, takes the lock, lets PlanForget choose from a freshly built table which copies go, and
 * hands that plan to ForgetCopies. A dry run ends after printing the plan. Arguments and folder
 * are checked before the lock is tried, so a usage error touches nothing. Results go through out()
 * and are silent with --quiet or --json, while failures go through err() in every mode.
 */
#include "cli/Forget.h"

#include "cli/Console.h"
#include "jobs/Copies.h"
#include "jobs/CopiesLock.h"
#include "platform/Files.h"
#include "settings/Routines.h"

#include <QFileInfo>

namespace cli {

namespace {

const char* const kForgetUsage = "usage: vdlcli forget --keep N [--dry-run]";

// The archives' size of the named copies of the table.
std::int64_t archivesSize(const TCopyTable& table, const QStringList& names) {
    std::int64_t size = 0;
    for (const TCopyInfo& c : table.Copies) {
        // Walking the table and not the names means that a name the table lacks adds nothing.
        if (names.contains(c.Name))
            size += c.WindowsArchiveSize + c.PFilesArchiveSize;
    }
    return size;
}

QString listed(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(", "));
}

// The chains the plan keeps though they are no full copy's, and why.
void printKeptWithoutFullCopy(const TForgetPlan& plan) {
    for (const TForgetPlan::TChain& chain : plan.Chains) {
        // These chains are why more copies can remain than --keep asks for.
        if (chain.Kind == TForgetPlan::TChainKind::Full)
            continue;
        out(QStringLiteral("Kept, not counted as a full copy: %1 (%2)\n")
                .arg(chain.Copies.join(QStringLiteral(", ")), TForgetPlan::KeptReason(chain)));
    }
}

} // namespace

int CommandForget(const QStringList& args, const vdl::ProcessValues& values) {
    // Zero means not given: the loop refuses a number below 1, so the test after it catches just
    // the missing option. When --keep is repeated, the last number counts.
    int keep = 0;
    bool dryRun = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--keep")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("--keep takes the number of full copies to keep\n") +
                             QLatin1String(kForgetUsage));
            bool number = false;
            // toInt also reports failure for a number too large for an int, which is then refused
            // like any other bad value.
            keep = args[++i].toInt(&number, 10);
            if (!number || keep < 1)
                return usage(QStringLiteral("--keep takes the number of full copies to keep, 1 "
                                            "or more, not %1\n")
                                 .arg(args[i]) +
                             QLatin1String(kForgetUsage));
        } else if (args[i] == QLatin1String("--dry-run")) {
            dryRun = true;
        } else {
            return usage(QStringLiteral("unknown option %1\n").arg(args[i]) +
                         QLatin1String(kForgetUsage));
        }
    }
    if (keep < 1)
        return usage(QStringLiteral("forget needs --keep N, the number of the newest full copies "
                                    "to keep\n") +
                     QLatin1String(kForgetUsage));

    const std::optional<QString> folder = host::HostPath(values.CopiesFolder);
    // An empty setting is tested on its own, so it is refused whatever HostPath makes of it.
    if (values.CopiesFolder.isEmpty() || !folder || !QFileInfo(*folder).isDir() ||
        !QFileInfo(*folder).isReadable()) {
        err(QStringLiteral("vdlcli: the folder of copies cannot be read: %1\n")
                .arg(values.CopiesFolder));
        return kStopped;
    }
    // The plan is made and carried out under the lock, so that no backup
    // bases a copy on one that goes meanwhile.
    TCopiesLock lock(values.CopiesFolder);
    // A dry run deletes nothing and goes ahead without the lock, so its list can be out of date by
    // the time of the real run.
    if (!dryRun && !lock.TryLock()) {
        err(QStringLiteral("vdlcli: ") + lock.Refusal() + QLatin1Char('\n'));
        return kRefused;
    }
    TCopyTable table;
    table.BuildCopyTable(values.CopiesFolder);
    const TForgetPlan plan = PlanForget(table, keep);
    const QStringList deleted = plan.Deleted();
    const QStringList kept = plan.Kept();
    if (deleted.isEmpty()) {
        out(QStringLiteral("Nothing to delete: %1 holds no more than %2 full copies\n")
                .arg(values.CopiesFolder)
                .arg(keep));
        printKeptWithoutFullCopy(plan);
        return kDone;
    }
    if (dryRun) {
        // The last two texts go into one arg() call, which fills both places at once: a "%3"
        // inside the folder's name is printed as it stands.
        out(QStringLiteral("Would delete %1 copies (archives %2) of %3:\n")
                .arg(deleted.size())
                .arg(FormatMegabytes(archivesSize(table, deleted)), values.CopiesFolder));
        for (const QString& name : deleted)
            out(QStringLiteral("  ") + name + QLatin1Char('\n'));
        out(QStringLiteral("Would keep: %1\n").arg(listed(kept)));
        printKeptWithoutFullCopy(plan);
        return kDone;
    }
    // The closing line needs the sizes of copies that are gone by then. They are looked up in this
    // earlier state, whatever ForgetCopies does to `table`.
    const TCopyTable before = table;
    const TForgetOutcome outcome = ForgetCopies(table, plan);
    for (const QString& name : outcome.Deleted)
        out(QStringLiteral("Copy %1 deleted\n").arg(name));
    for (const QString& line : outcome.LeftAlone)
        err(QStringLiteral("vdlcli: ") + line + QLatin1Char('\n'));
    for (const QString& name : outcome.NotAllDeleted)
        err(QStringLiteral("vdlcli: Copy %1 not deleted completely\n").arg(name));
    for (const QString& name : outcome.Kept)
        err(QStringLiteral("vdlcli: Copy %1 kept: a copy based on it could not be deleted\n")
                .arg(name));
    // The kept list joins the copies the plan spared with those that stay because a copy based on
    // them could not be deleted.
    out(QStringLiteral("Deleted %1 copies (archives %2); kept: %3\n")
            .arg(outcome.Deleted.size())
            .arg(FormatMegabytes(archivesSize(before, outcome.Deleted)),
                 listed(kept + outcome.Kept)));
    printKeptWithoutFullCopy(plan);
    // An incomplete outcome undoes nothing; it turns status 0 into 4.
    return outcome.Complete() ? kDone : kProblems;
}

} // namespace cli
