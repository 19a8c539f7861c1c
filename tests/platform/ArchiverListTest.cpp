/*
 * Checks that DOS member paths become archiver list lines with forward slashes, a whole-folder
 * "*.*" shortened to "*", and that a list file holds them in order.
 */
#include "platform/ArchiverList.h"

#include "support/TempDrive.h"

#include <gtest/gtest.h>

TEST(ArchiverList, LinesTakeTheFormArchiversOnThisHostRead) {
    struct Case {
        const char* line;
        const char* host;
    } cases[] = {
        {"*.*", "*"},
        {"System\\*.*", "System/*"},
        {"Program Files\\App\\*.*", "Program Files/App/*"},
        {"System\\Kernel32.dll", "System/Kernel32.dll"},
        {"readme.txt", "readme.txt"},
        {"Sub\\archive.*", "Sub/archive.*"}, // only a whole-folder line changes its "*.*"
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::ArchiverListLine(QString::fromUtf8(c.line)), QString::fromUtf8(c.host));

    testsupport::TempDrive drive;
    ASSERT_TRUE(host::WriteArchiverList(drive.dos(QStringLiteral("W000000.lst")),
                                        {QStringLiteral("*.*"), QStringLiteral("a b\\c.txt")}));
    // Lines end in a bare LF, the last one too, and a name with a space gets no quotes.
    EXPECT_EQ(drive.read(QStringLiteral("W000000.lst")), QByteArray("*\na b/c.txt\n"));
}
