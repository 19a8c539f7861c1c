#include "platform/Restart.h"

#include "platform/Drives.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>

using testsupport::StandInPath;
using testsupport::TempDrive;

TEST(Restart, RestartsThePrefixThroughWinebootOrSaysWhereRequestsWait) {
    TempDrive drive;
    StandInPath path;
    const QString record = drive.host(QStringLiteral("wineboot.log"));
    // The log holds the prefix and the arguments, so for a prefix /tmp/p the expected line is
    // "/tmp/p -r".
    path.addScript(QStringLiteral("wineboot"),
                   "echo \"$WINEPREFIX $*\" > '" + QFile::encodeName(record) + "'\n");
    QString message;
    EXPECT_TRUE(host::RestartSystem(message)) << message.toStdString();
    EXPECT_EQ(drive.read(QStringLiteral("wineboot.log")),
              (drive.prefix() + QStringLiteral(" -r\n")).toUtf8());

    path.addScript(QStringLiteral("wineboot"), "exit 1\n");
    EXPECT_FALSE(host::RestartSystem(message));
    EXPECT_FALSE(message.isEmpty());

    // Without a prefix there is nothing to restart.
    host::DriveMap::current().load(QString());
    EXPECT_FALSE(host::RestartSystem(message));
    EXPECT_TRUE(message.contains(QStringLiteral("wininit.ini")));
}
