// Plan order, newest timestamp, batch boundaries and request addresses.
#include <gtest/gtest.h>

#include <QStringList>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/job/PlanOrder.h"
#include "engine/job/fetchPlan.h"
#include "engine/job/updateSelf.h"

using namespace quarnel;

namespace {

// Checks the planning helpers with small hand-written inputs: fetch order, newest timestamp, batch
// bounds, the batch list text and request addresses. entry() builds a File from literals, and
// paths() reduces a reordered plan to its path names so that an order can be compared in one
// expectation. The last test compares pathLess() with Qt's own comparison on generated paths
// instead of fixed examples.
constexpr std::int64_t MiB = 1024 * 1024;

File entry(const char* path, std::int64_t size, double stamp = 0.0, bool critical = false) {
    File f;
    f.path = QString::fromUtf8(path);
    f.size = size;
    // The timestamp field holds the bit pattern of a double, so the bits are copied, not the value
    // converted. That way 7.25 and even NaN reach newestTimestamp() unchanged.
    f.timestamp = std::bit_cast<std::uint64_t>(stamp);
    f.critical = critical;
    return f;
}

QStringList paths(const PlanList& plan) {
    QStringList out;
    for (const File& f : plan) {
        out << f.path;
    }
    return out;
}

}  // namespace

// Single requests first, then the batch entries that take long to decode, then the small ones, so
// that what arrives last is quick to decode.
TEST(PlanOrder, LargeEntriesGoFirstInTheirOrder) {
    // b and d are over 9 MiB, c and f over 1 MiB; a, at exactly 1 MiB, counts as small. Each group
    // keeps its input order: d stays behind b although it is larger.
    PlanList plan = {entry("a", 1 * MiB),  entry("b", 20 * MiB), entry("c", 2 * MiB),
                     entry("d", 30 * MiB), entry("e", 100),      entry("f", 1 * MiB + 1)};
    orderForFetch(plan);
    EXPECT_EQ(paths(plan), (QStringList{"b", "d", "c", "f", "a", "e"}));

    // Exactly 9 MiB still belongs in a batch; one byte more makes a single request.
    PlanList edge = {entry("batch", 9 * MiB), entry("single", 9 * MiB + 1)};
    orderForFetch(edge);
    EXPECT_EQ(paths(edge), (QStringList{"single", "batch"}));

    PlanList empty;
    orderForFetch(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(PlanOrder, CriticalEntriesMoveToTheFront) {
    PlanList plan = {entry("a", 1), entry("b", 1, 0, true), entry("c", 1), entry("d", 1, 0, true)};
    moveCriticalFirst(plan);
    // The entries that are not critical may change places. Swapping b with a gives b a c d, then
    // swapping d with a gives b d c a, so c now precedes a.
    EXPECT_EQ(paths(plan), (QStringList{"b", "d", "c", "a"}));
}

TEST(PlanOrder, NewestTimestamp) {
    // An empty plan gives no value, so the dereferences below are valid just because their lists
    // have entries.
    EXPECT_FALSE(newestTimestamp({}).has_value());
    EXPECT_EQ(*newestTimestamp({entry("a", 1, 3.5), entry("b", 1, 7.25), entry("c", 1, 7.0)}),
              7.25);
    // The list's end counts with 0.0.
    EXPECT_EQ(*newestTimestamp({entry("a", 1, -4.0)}), 0.0);
    // A NaN first stays: nothing compares greater than it, and storing it never happens.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so EXPECT_EQ could not check this result.
    EXPECT_TRUE(std::isnan(*newestTimestamp({entry("a", 1, nan), entry("b", 1, 9.0)})));
}

TEST(Batches, TwelveFilesOfTwoMiBMakeBatchesOfTenAndTwo) {
    PlanList plan;
    for (int i = 0; i < 12; ++i) {
        plan.push_back(entry("f", 2 * MiB));
    }
    // The end is exclusive and is the next batch's start. Nine files make 18 MiB, not yet past the
    // limit; the tenth brings 20 MiB and closes the batch at index 10.
    EXPECT_EQ(batchEnd(plan, 0), 10u);
    EXPECT_EQ(batchEnd(plan, 10), 12u);

    PlanList mixed = {entry("a", 9 * MiB), entry("b", 9 * MiB), entry("c", 1), entry("d", 1)};
    EXPECT_EQ(batchEnd(mixed, 0), 3u);  // 18 MiB is not past the limit; the third passes it
    EXPECT_EQ(batchEnd(mixed, 3), 4u);
}

TEST(Batches, ListSpellsPathsAsTheManifest) {
    PlanList plan = {entry("Data\\ä b.txt", 1), entry("x/y", 2)};
    // Backslash and space go into the list as they are, ä becomes its two UTF-8 bytes, each path
    // gains ".bz2", and "*" stands between entries but not after the last.
    EXPECT_EQ(batchList(plan, 0, 2), QByteArray("Data\\\xC3\xA4 b.txt.bz2*x/y.bz2"));
    EXPECT_EQ(batchList(plan, 1, 2), QByteArray("x/y.bz2"));
}

TEST(RequestAddresses, SingleKeepsSlashesSelfEscapesThem) {
    const QString base = QStringLiteral("http://h/game/");
    EXPECT_EQ(singleRequestAddress(base, QStringLiteral("Data\\sub dir/a&b+ä.pak")),
              "http://h/game/Data/sub%20dir/a%26b%2B%C3%A4.pak.bz2");
    // The backslash is turned into a slash first and then escaped, hence %2F and not %5C.
    EXPECT_EQ(selfRequestAddress(base, QStringLiteral("bin\\quarnel-launcher")),
              "http://h/game/bin%2Fquarnel-launcher.bz2");
    EXPECT_EQ(selfRequestAddress(base, QStringLiteral("quarnel-launcher")),
              "http://h/game/quarnel-launcher.bz2");
}

TEST(RequestAddresses, APathTooLongForTheBufferWarnsAsTheListDoes) {
    const QString base = QStringLiteral("http://h/game/");
    const QString longPath = QString(5000, QLatin1Char('a'));
    using Build = std::string (*)(const QString&, const QString&, const TooLongWarning&);
    // Both builders share one signature, so the same checks run on each. The warnings list is new
    // in each round, which keeps the expected count at one.
    for (const Build build : {Build(&singleRequestAddress), Build(&selfRequestAddress)}) {
        QStringList warnings;
        const auto warn = [&warnings](const QString& text) { warnings << text; };
        build(base, QStringLiteral("a.pak"), warn);
        EXPECT_TRUE(warnings.isEmpty());
        build(base, longPath, warn);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Too long: \"aaa")));
    }
}

TEST(MissingAnswers, TheNameIsCutOutOfTheServersText) {
    // The requested path differs in case, and the server's spelling is the one returned.
    EXPECT_EQ(missingName(QStringLiteral("Missing data/A.txt.bz2"), QStringLiteral("data/a.txt")),
              QStringLiteral("data/A.txt"));
    // A colon separates as well as a space does, and the text after ".bz2" is dropped.
    EXPECT_EQ(
        missingName(QStringLiteral("Missing:data/a.txt.bz2\n<junk>"), QStringLiteral("data/a.txt")),
        QStringLiteral("data/a.txt"));
    EXPECT_EQ(missingName(QStringLiteral("Missing x.bz2\nmore"), QStringLiteral("y")),
              QStringLiteral("x"));
    EXPECT_EQ(missingName(QStringLiteral("Missing"), QStringLiteral("y")), QString());
}

// In ASCII, "[", "_" and "`" lie between "Z" and "a", so folding letters to upper case instead of
// lower would order them differently. The alphabet holds them for that reason.
TEST(PlanOrder, PathOrderIsQtsCaseInsensitiveOrder) {
    // Paths of ASCII are compared without Unicode case folding: the order must be the same,
    // also where ASCII meets other characters (the Kelvin sign folds to 'k', 'ß' to itself).
    const QString alphabet = QStringLiteral("aAkKzZ_[`{/\\.0\u00e9\u00c9\u212a\u00df");
    // The fixed seed makes every run test the same pairs, so a failure can be repeated. The upper
    // bits are used because the low bits of such a generator repeat after short cycles.
    std::uint32_t x = 12345;
    const auto next = [&] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        File a, b;
        for (File* f : {&a, &b}) {
            // Lengths run from 0 to 4, so empty paths, equal paths and shared prefixes turn up
            // too.
            const unsigned length = next() % 5;
            for (unsigned i = 0; i < length; ++i) {
                f->path += alphabet[static_cast<qsizetype>(next() % alphabet.size())];
            }
        }
        ASSERT_EQ(pathLess(a, b), QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0)
            << a.path.toStdString() << " / " << b.path.toStdString();
    }
}
