#pragma once
// A home of its own for the setup tests: HOME and the XDG folders in a
// temporary folder, stand-ins for `crontab` and `xdg-user-dir` alone on PATH,
// and a folder of distributed files to install from.

#include "setup/Manifest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace setuptest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> previous_;
};

class SetupHome : public ::testing::Test {
public:
    static void write(const QString& file, const QByteArray& content);

protected:
    SetupHome();

    QString root() const { return dir.path(); }
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    // The distributed files: vdl, vdlcli, License.txt, vdl.ini, the icons and
    // two help topics.
    QString dist() const { return dir.path() + QStringLiteral("/dist"); }
    QString distProgram() const { return dist() + QStringLiteral("/vdl"); }
    QString installFolder() const { return paths.DefaultInstallFolder(); }

    static QByteArray read(const QString& file);
    // The lines of the stand-in crontab.
    QStringList cronLines() const;
    // Installs from dist() into `folder` (the proposed one when empty).
    void install(const QString& folder = QString());

    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> home_, data_, config_, path_, desktop_;
    setup::TSetupPaths paths;
};

} // namespace setuptest
