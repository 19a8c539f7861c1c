// Which copies "forget" deletes: a table of chains (full copies, copies based
// on them, chains whose base is missing, loops, unreadable descriptors) and
// the copies each number of kept full copies deletes, in their order; then
// the deletion itself on copies on disk.

#include "engine/Copy.h"
#include "jobs/Copies.h"
#include "support/TempDrive.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// One copy of a table: its name, the base it names, its descriptor's date,
// and whether it names an archive.
struct Copy {
    const char* name;
    const char* base;
    std::uint32_t date;
    bool archive = true;
};

// The table the folder of copies would give, without files: sorted by name
// and linked to the bases, as BuildCopyTable links them.
TCopyTable tableOf(std::initializer_list<Copy> copies) {
    TCopyTable table;
    for (const Copy& c : copies) {
        TCopyInfo info;
        info.Name = S(c.name);
        info.BaseCopyName = S(c.base);
        info.FileDate = c.date;
        if (c.archive)
            info.ArchiveNameWindows = S(c.name) + S(".7z");
        table.Copies.push_back(info);
    }
    std::stable_sort(table.Copies.begin(), table.Copies.end(),
                     [](const TCopyInfo& a, const TCopyInfo& b) { return a.Name < b.Name; });
    for (TCopyInfo& info : table.Copies)
        info.BaseCopyIndex = table.FindCopyInfo(CopyNameOfBase(info.BaseCopyName));
    return table;
}

TEST(ForgetPlan, DeletesWholeChainsOldestFirstAndKeepsWhatItCannotPlace) {
    struct Case {
        const char* what;
        std::initializer_list<Copy> copies;
        int keep;
        QStringList deleted; // in the order of deletion
    };
    // Three full copies, each with copies based on it; A's chain branches.
    const std::initializer_list<Copy> three = {
        {"A", "", 10},   {"A1", "A", 11}, {"A2", "A1.bcu", 12}, {"A1b", "A", 13}, {"B", "", 20},
        {"B1", "B", 21}, {"C", "", 30},   {"C1", "C", 31},      {"C2", "C1", 32}};
    const Case cases[] = {
        {"keep one: the two older chains go, each copy before its base",
         three,
         1,
         {S("A2"), S("A1b"), S("A1"), S("A"), S("B1"), S("B")}},
        {"keep two", three, 2, {S("A2"), S("A1b"), S("A1"), S("A")}},
        {"keep as many as there are", three, 3, {}},
        {"keep more than there are", three, 9, {}},
        {"the date decides, not the name",
         {{"Z", "", 10}, {"Z1", "Z", 40}, {"A", "", 20}},
         1,
         {S("Z1"), S("Z")}},
        {"equal dates go by name",
         {{"b", "", 10}, {"a", "", 10}, {"c", "", 10}},
         1,
         {S("a"), S("b")}},
        {"a chain whose base is missing is kept and not counted, old or new",
         {{"Old", "gone", 1},
          {"Old1", "Old", 2},
          {"A", "", 10},
          {"B", "", 20},
          {"New", "C:\\elsewhere\\lost.bcu", 30}},
         1,
         {S("A")}},
        {"a loop of bases is kept",
         {{"L1", "L2", 1}, {"L2", "L1", 2}, {"L3", "L2", 3}, {"A", "", 10}, {"B", "", 20}},
         1,
         {S("A")}},
        {"a copy naming no archive (an unreadable descriptor) is kept",
         {{"U", "", 1, false}, {"U1", "U", 2}, {"A", "", 10}, {"B", "", 20}},
         1,
         {S("A")}},
        {"no copies", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TCopyTable table = tableOf(c.copies);
        const TForgetPlan plan = PlanForget(table, c.keep);
        EXPECT_EQ(plan.Deleted(), c.deleted);
        // Every copy is either kept or deleted, and no kept copy is based on
        // a deleted one.
        QStringList all = plan.Kept() + plan.Deleted();
        EXPECT_EQ(all.size(), static_cast<qsizetype>(table.Copies.size()));
        for (const TCopyInfo& info : table.Copies) {
            EXPECT_TRUE(all.contains(info.Name)) << info.Name.toStdString();
            if (plan.Kept().contains(info.Name) && info.BaseCopyIndex >= 0) {
                EXPECT_TRUE(plan.Kept().contains(
                    table.Copies[static_cast<std::size_t>(info.BaseCopyIndex)].Name))
                    << info.Name.toStdString();
            }
        }
    }
}

TEST(ForgetPlan, KeptChainsWithoutAFullCopySayWhy) {
    const TCopyTable table =
        tableOf({{"Old", "C:\\elsewhere\\Gone.bcu", 1}, {"U", "", 2, false}, {"A", "", 10}});
    const TForgetPlan plan = PlanForget(table, 1);
    ASSERT_EQ(plan.Chains.size(), 3U);
    EXPECT_EQ(TForgetPlan::KeptReason(plan.Chains[0]),
              S("its base copy Gone is not in the folder of copies"));
    EXPECT_EQ(TForgetPlan::KeptReason(plan.Chains[1]), S("its descriptor names no archive"));
    EXPECT_TRUE(TForgetPlan::KeptReason(plan.Chains[2]).isEmpty());
    EXPECT_TRUE(plan.Chains[2].Kept);
}

// Deleting a plan's copies on disk.
class ForgetCopiesOnDisk : public ::testing::Test {
protected:
    void copy(const char* name, const char* base) const {
        drive.write(S("Copies/") + S(name) + S(".bcu"), QByteArray("[Base]\r\nBaseIni=\"") + base +
                                                            "\"\r\nArchiveNameWindows=" + name +
                                                            ".7z\r\n");
        drive.write(S("Copies/") + S(name) + S(".7z"), "7z");
    }
    bool exists(const QString& name) const {
        return QFile::exists(drive.host(S("Copies/") + name + S(".bcu"))) ||
               QFile::exists(drive.host(S("Copies/") + name + S(".7z")));
    }
    TCopyTable table() const {
        TCopyTable t;
        t.BuildCopyTable(drive.dos(S("Copies")));
        // The dates in the order the copies were made, whatever the clock.
        for (TCopyInfo& info : t.Copies)
            info.FileDate = info.Name.startsWith(u'A') ? 1 : 2;
        return t;
    }

    testsupport::TempDrive drive;
};

TEST_F(ForgetCopiesOnDisk, DeletesTheOlderChainsAndKeepsTheBasesOfACopyThatStays) {
    copy("A", "");
    copy("A1", "A");
    copy("A2", "A1");
    copy("B", "");
    copy("B1", "B");
    {
        TCopyTable t = table();
        const TForgetPlan plan = PlanForget(t, 1);
        ASSERT_EQ(plan.Deleted(), (QStringList{S("A2"), S("A1"), S("A")}));
        const TForgetOutcome outcome = ForgetCopies(t, plan);
        EXPECT_TRUE(outcome.Complete());
        EXPECT_EQ(outcome.Deleted, plan.Deleted());
        for (const char* name : {"A", "A1", "A2"})
            EXPECT_FALSE(exists(S(name))) << name;
        for (const char* name : {"B", "B1"})
            EXPECT_TRUE(exists(S(name))) << name;
    }

    // A copy based on B1 appears after the plan was made: B1 and B stay.
    copy("C", "");
    TCopyTable t = table();
    for (TCopyInfo& info : t.Copies)
        info.FileDate = info.Name == S("C") ? 3 : 2;
    const TForgetPlan plan = PlanForget(t, 1);
    ASSERT_EQ(plan.Deleted(), (QStringList{S("B1"), S("B")}));
    copy("B2", "B1");
    t.Copies.push_back(TCopyInfo{});
    t.Copies.back().Name = S("B2");
    t.Copies.back().BaseCopyIndex = t.FindCopyInfo(S("B1"));
    const TForgetOutcome outcome = ForgetCopies(t, plan);
    EXPECT_FALSE(outcome.Complete());
    EXPECT_EQ(outcome.Kept, (QStringList{S("B1"), S("B")}));
    for (const char* name : {"B", "B1", "B2", "C"})
        EXPECT_TRUE(exists(S(name))) << name;
}

} // namespace
