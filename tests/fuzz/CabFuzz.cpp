// The cabinet reader: whatever a cabinet holds, each file the reader offers
// has a name that stays in its tree, and a file it reports written holds
// exactly the size that its entry promised; a file it could not finish is
// not left behind. The reader gives up on a cabinet rather than fail these.
//
// Input: one byte that tells which offered files to skip (bit n: the n-th
// file, modulo 8), then the cabinet.

#include "FuzzSupport.h"
#include "formats/FDI.h"

#include <QFileInfo>
#include <QHash>
#include <vector>

namespace {

bool staysInTree(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'\\') || name.startsWith(u'/'))
        return false;
    if (name.size() >= 2 && name.at(1) == u':')
        return false;
    QString n = name;
    n.replace(u'/', u'\\');
    for (const QString& part : n.split(u'\\')) {
        if (part == u"..")
            return false;
    }
    return true;
}

struct Offered {
    QString name;
    std::int64_t size = 0;
    QString target; // relative to the drive's root
    bool skipped = false;
    bool closed = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 100000)
        return 0;
    static TFDI fdi;
    if (!fdi.Usable())
        return 0;
    const std::uint8_t skipMask = data[0];
    fuzz::Drive& drive = fuzz::Drive::get();
    drive.reset();
    drive.write(QStringLiteral("cab/x.cab"), QByteArray(reinterpret_cast<const char*>(data + 1),
                                                        static_cast<qsizetype>(size - 1)));
    drive.write(QStringLiteral("out/.keep"), QByteArray());
    const QString cabPath = drive.dos(QStringLiteral("cab\\"));
    if (!fdi.IsCabinet(QStringLiteral("x.cab"), cabPath))
        return 0;

    std::vector<Offered> offered;
    QHash<TFDIHandle, std::size_t> byHandle;
    const auto notify = [&](TFDINotificationType type, const TFDINotification& n) -> TFDIHandle {
        switch (type) {
        case TFDINotificationType::CopyFile: {
            FUZZ_CHECK(staysInTree(n.Name), QStringLiteral("offered \"%1\"").arg(n.Name));
            const std::size_t index = offered.size();
            Offered o{n.Name, n.Size, QStringLiteral("out/%1").arg(index)};
            o.skipped = (skipMask & (1u << (index % 8))) != 0;
            offered.push_back(o);
            if (o.skipped)
                return TFDI::Skip;
            const TFDIHandle h = n.Reader->CreateTarget(drive.dos(o.target));
            FUZZ_CHECK(h > 0, QStringLiteral("cannot create %1").arg(o.target));
            byHandle.insert(h, index);
            return h;
        }
        case TFDINotificationType::CloseFileInfo: {
            FUZZ_CHECK(byHandle.contains(n.Handle), QStringLiteral("unknown handle closed"));
            Offered& o = offered[byHandle.take(n.Handle)];
            FUZZ_CHECK(!o.closed, QStringLiteral("%1 closed twice").arg(o.name));
            o.closed = true;
            n.Reader->CloseTarget(n.Handle, n.Date, n.Time);
            return TFDI::Done;
        }
        case TFDINotificationType::CabinetInfo:
        case TFDINotificationType::PartialFile:
            break;
        }
        return 0;
    };
    const bool ok = fdi.ExtractCabinet(QStringLiteral("x.cab"), cabPath, 0, notify, nullptr);

    for (const Offered& o : offered) {
        const QFileInfo info(drive.host(o.target));
        if (o.closed) {
            FUZZ_CHECK(info.isFile() && info.size() == o.size,
                       QStringLiteral("\"%1\" promised %2 bytes, holds %3")
                           .arg(o.name)
                           .arg(o.size)
                           .arg(info.size()));
        } else {
            FUZZ_CHECK(!info.exists(), QStringLiteral("\"%1\" left unfinished").arg(o.name));
            // A file handed out and not finished makes the extraction fail.
            FUZZ_CHECK(o.skipped || !ok, QStringLiteral("\"%1\" not written, success").arg(o.name));
        }
    }
    FUZZ_CHECK(!ok || fdi.FailedFiles.isEmpty(), QStringLiteral("failed files, success"));
    return 0;
}
