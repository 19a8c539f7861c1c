/*
 * Builds an NTFS image in a temporary folder, mounts it with ntfs-3g and takes the mount down
 * again. Missing requirements only set the skip reason, while a tool that fails is reported as a
 * test failure; in both cases mounted_ stays false, and unmount() then does nothing.
 */
#include "support/NtfsImage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The sbin folders are searched as well, because the PATH of an ordinary user often lacks them.
QString findTool(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}

// Runs a tool to its end; its output when it fails, else empty.
QString run(const QString& program, const QStringList& arguments, bool& ok) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // waitForFinished() is false after two minutes and also when the tool never started;
    // errorString() then explains what the output cannot.
    ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ok ? QString() : QString::fromLocal8Bit(p.readAll()) + p.errorString();
}

} // namespace

NtfsImage::NtfsImage(const QString& folder) : path_(folder) {
    const QString mkntfs = findTool(QStringLiteral("mkntfs"));
    const QString ntfs3g = findTool(QStringLiteral("ntfs-3g"));
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        skipReason_ = QStringLiteral("FUSE is missing here (/dev/fuse cannot be opened)");
        return;
    }
    if (mkntfs.isEmpty() || ntfs3g.isEmpty()) {
        skipReason_ = QStringLiteral("ntfs-3g (mkntfs, ntfs-3g) is not installed");
        return;
    }
    QDir().mkpath(path_);
    const QString image = dir_.path() + QStringLiteral("/ntfs.img");
    {
        // The inner block closes the file before mkntfs opens it. 64LL << 20 is 67108864 bytes,
        // set by resize() without writing any data.
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(64LL << 20)) {
            ADD_FAILURE() << "cannot make the image file " << image.toStdString();
            return;
        }
    }
    bool ok = false;
    // -F is needed because the target is a plain file, not a block device; -Q skips zeroing the
    // whole volume.
    QString output = run(mkntfs, {QStringLiteral("-F"), QStringLiteral("-Q"), image}, ok);
    if (!ok) {
        ADD_FAILURE() << "mkntfs failed: " << output.toStdString();
        return;
    }
    output = run(ntfs3g, {image, path_}, ok);
    if (!ok) {
        ADD_FAILURE() << "ntfs-3g failed: " << output.toStdString();
        return;
    }
    mounted_ = true;
}

NtfsImage::~NtfsImage() {
    unmount();
}

void NtfsImage::unmount() {
    if (!mounted_)
        return;
    // Cleared before the attempts, so the destructor does not repeat them after an explicit call.
    mounted_ = false;
    const QByteArray path = QFile::encodeName(path_);
    if (::umount2(path.constData(), 0) == 0)
        return;
    bool ok = false;
    // Unmounting directly needs privileges; fusermount lets an ordinary user release a FUSE mount.
    // The last resort detaches a mount that is still busy.
    run(QStringLiteral("fusermount"), {QStringLiteral("-u"), path_}, ok);
    if (!ok)
        ::umount2(path.constData(), MNT_DETACH);
}

} // namespace testsupport
