// The pack places of the update list, read by both readers, and the runs of Range requests the
// fetch cuts from them.
#include <gtest/gtest.h>

#include "engine/job/PackRuns.h"
#include "engine/manifest/readManifest.h"
#include "engine/record/KeptPlan.h"
#include "support/TestSupport.h"

using namespace quarnel;

namespace {

const char* const kHash = "0123456789abcdef0123456789abcdef";

std::string entry(const std::string& path, const std::string& extra, long long size = 10) {
    return "  <normal path=\"" + path + "\" size=\"" + std::to_string(size) + "\" hash=\"" + kHash +
           "\" timestamp=\"3FF0000000000000\"" + extra + "/>\n";
}

File packed(const char* pack, std::int64_t offset, std::int64_t size) {
    File f;
    f.path = QString::number(offset);
    f.pack = QString::fromLatin1(pack);
    f.packOffset = offset;
    f.size = size;
    return f;
}

}  // namespace

TEST(PackPlaces, OnlySoundPlacesAreTakenByEitherReader) {
    struct Case {
        const char* attributes;
        const char* pack;  // "" when the entry gets none
        std::int64_t offset;
    };
    const std::vector<Case> cases = {
        {R"( pack="packs/ab.pack" offset="1234")", "packs/ab.pack", 1234},
        {R"( pack="packs/ab.pack" offset="0")", "packs/ab.pack", 0},
        {R"( pack="packs/ab.pack")", "", 0},                               // no offset
        {R"( pack="packs/ab.pack" offset="-5")", "", 0},                   // not digits
        {R"( pack="packs/ab.pack" offset="12a")", "", 0},                  //
        {R"( pack="packs/ab.pack" offset="1234567890123456789")", "", 0},  // too long
        {R"( pack="../outside.pack" offset="0")", "", 0},                  // outside the folder
        {R"( pack="/etc/passwd.pack" offset="0")", "", 0},                 // absolute
        {R"( pack="packs\..\..\x.pack" offset="0")", "", 0},               // the other separator
        {R"( pack="C:x.pack" offset="0")", "", 0},                         // a drive
        {R"( pack="packs/ab.bz2" offset="0")", "", 0},                     // not a pack
        {R"( offset="7")", "", 0},                                         // no pack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string xml = "<files>\n" + entry("a.txt", c.attributes) + "</files>\n";
        for (const bool tree : {false, true}) {
            FileSet set;
            File self;
            const Outcome<void> read = tree ? readManifestWithTree(xml, set, self, {})
                                            : readManifest(std::string_view(xml), set, self, {});
            ASSERT_TRUE(read);
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0].pack.toStdString(), c.pack) << tree;
            EXPECT_EQ(set[0].packOffset, c.offset) << tree;
        }
    }
}

TEST(PackRuns, RunsMergeSmallGapsAndStopAtTheLimits) {
    PackRoute route;
    PlanList plan = {
        packed("packs/b.pack", 0, 100),
        packed("packs/a.pack", 500, 100),
        packed("packs/a.pack", 0, 100),                  // before the one above in its pack
        File{},                                          // no pack: behind the others
        packed("packs/a.pack", 100 + packMergeGap, 50),  // a gap too large
        packed("packs/a.pack", 200, 100),
    };
    plan[3].path = QStringLiteral("plain");
    ASSERT_EQ(orderByPack(plan, 0, route), 5u);
    // The packs in the order they first appear, each pack's entries by offset.
    EXPECT_EQ(plan[0].pack, QStringLiteral("packs/b.pack"));
    const std::vector<std::int64_t> offsets = {0, 0, 200, 500, 100 + packMergeGap};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(plan[i].packOffset, offsets[i]) << i;
    }
    EXPECT_EQ(plan[5].path, QStringLiteral("plain"));

    PlanList runs = {packed("packs/a.pack", 0, 100), packed("packs/a.pack", 200, 100),
                     packed("packs/a.pack", 300, 50),
                     packed("packs/a.pack", 350 + packMergeGap, 10),
                     packed("packs/b.pack", 1000, 10)};
    const PackRun first = packRunAt(runs, 0, runs.size());
    EXPECT_EQ(first.end, 3u);
    EXPECT_EQ(first.firstByte, 0);
    EXPECT_EQ(first.lastByte, 349);
    ASSERT_EQ(first.skips.size(), 1u);
    EXPECT_EQ(first.skips[0].at, 100);
    EXPECT_EQ(first.skips[0].length, 100);
    EXPECT_EQ(packRunAt(runs, 3, runs.size()).end, 4u);  // another pack follows
    EXPECT_EQ(packRunAt(runs, 0, 2).end, 2u);            // the limit given
    // Overlapping streams never share a run; a run stays within a batch.
    PlanList odd = {packed("packs/a.pack", 0, 100), packed("packs/a.pack", 50, 100)};
    EXPECT_EQ(packRunAt(odd, 0, odd.size()).end, 1u);
    PlanList large = {packed("packs/a.pack", 0, batchLimit - 10),
                      packed("packs/a.pack", batchLimit - 10, 20)};
    EXPECT_EQ(packRunAt(large, 0, large.size()).end, 1u);

    // A pack the host lost, or ranges ignored: its entries go behind.
    route.markBroken(QStringLiteral("packs/b.pack"));
    PlanList again = runs;
    EXPECT_EQ(orderByPack(again, 0, route), 4u);
    EXPECT_EQ(again[4].pack, QStringLiteral("packs/b.pack"));
    route.ignoreRanges();
    EXPECT_EQ(orderByPack(again, 0, route), 0u);
    EXPECT_FALSE(anyFromPacks(again, 0, route));
}

TEST(PackPlaces, TheCompactPlanKeepsThemAndRefusesAnUnsafeOne) {
    quarnel::test::TempDir dir;
    const QString file = QString::fromStdString((dir / "plan.kept").string());
    const KeptPlanKey key{"http://127.0.0.1/files.xml", {}, "key"};
    FileSet set = {packed("packs/a.pack", 0, 10), packed("packs/b.pack", 7, 10),
                   packed("packs/a.pack", 10, 10), File{}};
    set[3].path = QStringLiteral("plain");
    set[3].size = 5;
    ASSERT_TRUE(KeptPlan::write(file, key, std::nullopt, set, File{}));
    const std::optional<KeptPlan> read = KeptPlan::read(file, key);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->set.size(), set.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(read->set[i].pack, set[i].pack) << i;
        EXPECT_EQ(read->set[i].packOffset, set[i].packOffset) << i;
    }
    // A plan whose pack name would lead out of the server folder is no plan: the list is read.
    set[1].pack = QStringLiteral("../../b.pack");
    ASSERT_TRUE(KeptPlan::write(file, key, std::nullopt, set, File{}));
    EXPECT_FALSE(KeptPlan::read(file, key).has_value());
}
