// readManifest, the manifest path rule and the text helpers.
#include <gtest/gtest.h>

#include <QStringList>
#include <bit>

#include "common/ManifestPath.h"
#include "engine/ShownBoxes.h"
#include "engine/manifest/ManifestScanner.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/manifest/readManifest.h"
#include "pool/WorkerPool.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// 32 hex digits, the length a hash must have: one digit fewer or one more makes readManifest
// refuse it. The digits are in lower case because hashToHex gives lower case and its output is
// compared with this text.
const char* const hashA = "0123456789abcdef0123456789abcdef";

// What one reading leaves behind. The set and self start out empty, so a test can tell a value
// that was read from one that was never touched, and boxes keeps the messages in the order they
// came.
struct Read {
    bool ok = false;
    FileSet set;
    File self;
    std::vector<std::pair<QString, QString>> boxes;  // text, caption
};

// Notices during the reading and the message of a failed outcome both go through the same
// callback, so boxes holds the two kinds together. A test that expects exactly one box therefore
// also proves that no further notice came with the rejection.
Read read(const std::string& xml) {
    Read r;
    // Captures r by reference, so it may only be called while this function runs. The icon is
    // dropped, which means no test built on this helper checks it.
    const BoxCallback show = [&](const QString& t, const QString& c, MessageIcon) {
        r.boxes.emplace_back(t, c);
    };
    r.ok = shown(readManifest(xml, r.set, r.self, noticesTo(show)), show);
    return r;
}

// Copies the set so that tests can index it. The order is the set's own, not that of the list.
std::vector<File> entries(const Read& r) {
    return {r.set.begin(), r.set.end()};
}

// The attributes go into the element as they are, so the caller has to escape them: a path with an
// ampersand must be passed with &amp;amp; already written out.
std::string entry(const std::string& attrs, const std::string& name = "normal") {
    return "<" + name + " " + attrs + "/>";
}

}  // namespace

TEST(ReadManifest, EmptyRootGivesEmptySetAndDefaultSelf) {
    const Read r = read("<files/>");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.set.empty());
    EXPECT_TRUE(r.self.path.isEmpty());
    // Without a self element the size stays at its default of 0. A self element that lacks the
    // size attribute gives -1 instead, as SelfOnlyCountsAsFirstChild checks.
    EXPECT_EQ(r.self.size, 0);
}

// Covers the spellings a value may have: a hex size, a hash in capitals, a reference in a path,
// and a once attribute that counts although its value is empty. The element name decides whether
// an entry is critical, and there case matters.
TEST(ReadManifest, ReadsEveryAttribute) {
    const Read r =
        read(std::string("<?xml version=\"1.0\"?>\r\n<files>\r\n") +
             "<self path=\"quarnel-launcher\" hash=\"" + hashA + "\" size=\"77\"/>\r\n" +
             entry("path=\"Data\\a &amp; b.txt\" size=\"0x10\" hash=\"" +
                   std::string("0123456789ABCDEF0123456789ABCDEF") +
                   "\" timestamp=\"3FF0000000000000\" once=\"\"") +
             entry("path=\"c.bin\" hash=\"" + std::string(hashA) + "\"", "critical") +
             entry("path=\"d.bin\" hash=\"" + std::string(hashA) + "\"", "Critical") + "</files>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.self.path, QStringLiteral("quarnel-launcher"));
    EXPECT_EQ(r.self.size, 77);
    EXPECT_EQ(hashToHex(r.self.hash), QString::fromLatin1(hashA));
    // The entries come back sorted by path without regard to case, not in list order. "d.bin"
    // stands before "Data\a & b.txt" because after the shared d the dot sorts before the letter a;
    // a comparison that respected case would put the capital D ahead of "c.bin".
    const auto e = entries(r);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].path, QStringLiteral("c.bin"));
    EXPECT_TRUE(e[0].critical);
    EXPECT_EQ(e[0].size, 0);  // no size attribute
    EXPECT_EQ(e[0].timestamp, 0u);
    EXPECT_EQ(e[1].path, QStringLiteral("d.bin"));
    EXPECT_FALSE(e[1].critical);  // "Critical" is an ordinary entry
    EXPECT_EQ(e[2].path, QStringLiteral("Data\\a & b.txt"));
    EXPECT_TRUE(e[2].once);
    EXPECT_EQ(e[2].size, 16);
    EXPECT_EQ(e[2].hash, e[0].hash);  // capitals read the same
    // The timestamp attribute holds the bits of a double in hex. 3FF0000000000000 is the IEEE 754
    // pattern for 1.0, so this fails if the digits are converted as a number rather than
    // reinterpreted as bits.
    EXPECT_EQ(e[2].timestampValue(), 1.0);
    // Lists written before lengths: every length unknown.
    EXPECT_EQ(r.self.length, -1);
    for (const File& f : e) {
        EXPECT_EQ(f.length, -1) << f.path.toStdString();
    }
}

// Position decides what a self element means. Here it comes third and fourth, so both are stored
// as ordinary entries and the set holds a, b, s and t, while r.self stays empty.
TEST(ReadManifest, SelfOnlyCountsAsFirstChild) {
    const Read r =
        read(std::string("<files>") + entry("path=\"a\" hash=\"" + std::string(hashA) + "\"") +
             entry("path=\"b\" hash=\"" + std::string(hashA) + "\"") +
             entry("path=\"s\" hash=\"" + std::string(hashA) + "\" size=\"5\"", "self") +
             "<self path=\"t\" hash=\"" + hashA + "\"/></files>");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.self.path.isEmpty());
    EXPECT_EQ(r.set.size(), 4u);
    // The self element without a size, as first child, reads -1.
    const Read s = read(std::string("<f><self path=\"x\" hash=\"") + hashA + "\"/></f>");
    // An ordinary entry without a size reads 0, the launcher's own element reads -1. The root is
    // called f here, so its name does not matter either.
    EXPECT_EQ(s.self.size, -1);
}

// An empty or absent path makes the reader pass over the self element before its hash is judged:
// the hashes "" and "x" would be refused elsewhere, yet no box appears. The element is not stored
// as an entry either, so the set holds just "a".
TEST(ReadManifest, SelfWithAnEmptyPathIsNoLauncherUpdate) {
    for (const std::string& self : {std::string("<self path=\"\" hash=\"") + hashA + "\"/>",
                                    std::string("<self path=\"\" hash=\"\" size=\"9\"/>"),
                                    std::string("<self hash=\"x\"/>")}) {
        const Read r = read("<files>" + self +
                            entry("path=\"a\" hash=\"" + std::string(hashA) + "\"") + "</files>");
        ASSERT_TRUE(r.ok) << self;
        EXPECT_TRUE(r.boxes.empty()) << self;
        EXPECT_TRUE(r.self.path.isEmpty()) << self;
        EXPECT_EQ(r.set.size(), 1u) << self;
    }
}

// The set treats paths that differ only in case as one key, and a later duplicate is dropped
// without failing the reading. The sizes 1 and 2 show which of the two survived.
TEST(ReadManifest, PathsEqualIgnoringCaseKeepTheFirst) {
    const Read r = read(
        std::string("<files>") +
        entry("path=\"Data/A.txt\" size=\"1\" hash=\"" + std::string(hashA) + "\"") +
        entry("path=\"data/a.TXT\" size=\"2\" hash=\"" + std::string(hashA) + "\"") + "</files>");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.set.size(), 1u);
    EXPECT_EQ(r.set.begin()->size, 1);
}

// Each rejection must give a single box under the XML caption. The timestamp case puts the element
// two levels below the root's child list to show that the search covers nested elements and not
// just entries.
TEST(ReadManifest, RejectionsShowTheirMessage) {
    struct Case {
        const char* name;
        std::string xml;
        QString text;  // empty: any text
        QString caption;
    };
    const std::string h = hashA;
    const std::vector<Case> cases = {
        {"parse error", "<files><a></b></files>", QStringLiteral("Start-end tags mismatch"),
         QStringLiteral("Error in XML file!")},
        {"no root", "", {}, QStringLiteral("Error in XML file!")},
        {"timestamp element deep inside",
         "<files><normal path=\"a\" hash=\"" + h + "\"><x><timestamp/></x></normal></files>",
         QStringLiteral("Invalid XML (contains <timestamp />)!"),
         QStringLiteral("Error in XML file!")},
    };
    for (const Case& c : cases) {
        const Read r = read(c.xml);
        EXPECT_FALSE(r.ok) << c.name;
        // ASSERT rather than EXPECT, because the lines below index boxes[0] and must not run when
        // no box was shown.
        ASSERT_EQ(r.boxes.size(), 1u) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(r.boxes[0].first, c.text) << c.name;
        }
        EXPECT_EQ(r.boxes[0].second, c.caption) << c.name;
    }
}

TEST(ReadManifest, HostilePathsRejectTheWholeManifestNamingThePath) {
    // The paths fall into groups: rooted with either separator, starting with a drive letter and
    // colon, and containing a component that is empty, "." or "..". Both separators split
    // components, so "a\." fails just as "a/." would. "a/.." is refused although it would not
    // leave the folder, since the rule looks at components and does not resolve them.
    const std::vector<std::string> hostile = {
        "/etc/passwd",
        "\\\\server\\share\\x",
        "C:\\Windows\\x.dll",
        "c:x",
        "../x",
        "a/../../x",
        "a\\..\\..\\x",
        "a//b",
        "a/",
        "",
        ".",
        "a/./b",
        "..",
        "./a",
        "a/..",
        "a\\.",
        "\\a",
    };
    for (const std::string& path : hostile) {
        for (const char* element : {"normal", "self"}) {
            if (path.empty() && std::string(element) == "self") {
                continue;  // an empty self path is no launcher update (below)
            }
            // Size and hash are valid here, so only the path can cause the rejection. The good
            // entry that follows shows that one bad path fails the whole list instead of being
            // skipped.
            const std::string xml = std::string("<files>") + "<" + element + " path=\"" + path +
                                    "\" size=\"3\" hash=\"" + hashA + "\"/>" +
                                    entry("path=\"ok.txt\" hash=\"" + std::string(hashA) + "\"") +
                                    "</files>";
            const Read r = read(xml);
            EXPECT_FALSE(r.ok) << element << " " << path;
            ASSERT_EQ(r.boxes.size(), 1u) << element << " " << path;
            EXPECT_TRUE(r.boxes[0].first.contains(QString::fromStdString(path))) << path;
            EXPECT_EQ(r.boxes[0].second, QStringLiteral("Error in XML file!"));
        }
    }
    // The launcher's library folder is held to the same rule.
    for (const std::string& path : hostile) {
        if (path.empty()) {
            continue;  // an empty folder is no folder
        }
        // The self path "l" is acceptable, which leaves libs as the only reason to reject.
        const Read r = read("<files><self path=\"l\" size=\"3\" hash=\"" + std::string(hashA) +
                            "\" libs=\"" + path + "\"/></files>");
        EXPECT_FALSE(r.ok) << "libs " << path;
        ASSERT_EQ(r.boxes.size(), 1u) << "libs " << path;
        EXPECT_TRUE(r.boxes[0].first.contains(QString::fromStdString(path))) << path;
    }
    // A NUL character from a character reference cannot sneak in either.
    EXPECT_FALSE(isSafeManifestPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // Near misses that must stay allowed. Dots count only when they make up a whole component of
    // one or two, so "...", "a.." and "..b" pass, and the colon in "ab:c" passes because it is not
    // the second character.
    for (const char* fine : {"a", "a/b/c.txt", "a\\b", "dir with space/ñ & x", "ab:c", "...", "-x",
                             ".a", "a..", "..b/.c"}) {
        EXPECT_TRUE(isSafeManifestPath(QString::fromUtf8(fine))) << fine;
    }
}

TEST(ReadManifest, MalformedHashOrTimestampIsAnUnexpectedFailureWithItsMessage) {
    const std::string h = hashA;
    // Each pair is a list and the exact failure text. The hash cases have 31 digits, 33 digits,
    // two letters that are not hex, and no hash at all, which leaves nothing after the colon. For
    // timestamps the message shows the value with 0x put in front; the last has 17 digits, one
    // more than 64 bits can hold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<f><self path=\"x\" hash=\"" + h.substr(1) + "\"/></f>", "Invalid hash: " + h.substr(1)},
        {"<f><self path=\"x\" hash=\"" + h + "0\"/></f>", "Invalid hash: " + h + "0"},
        {"<f><normal path=\"x\" hash=\"zz" + h.substr(2) + "\"/></f>",
         "Invalid hash: zz" + h.substr(2)},
        {"<f><normal path=\"x\"/></f>", "Invalid hash: "},
        {"<f><normal path=\"x\" hash=\"" + h + "\" timestamp=\"xyz\"/></f>",
         "'0xxyz' is not a valid integer value"},
        {"<f><normal path=\"x\" hash=\"" + h + "\" timestamp=\"11112222333344445\"/></f>",
         "'0x11112222333344445' is not a valid integer value"},
    };
    for (const auto& [xml, message] : cases) {
        FileSet set;
        File self;
        // Called directly instead of through the read helper, because the kind and reason of the
        // failure are under test and the helper reduces the outcome to a bool. The local name
        // hides that helper inside the loop.
        const Outcome<void> read = readManifest(xml, set, self, {});
        ASSERT_FALSE(read) << xml;
        EXPECT_EQ(read.failure().kind, FailureKind::Unexpected) << xml;
        EXPECT_EQ(read.failure().reason.toStdString(), message);
    }
}

namespace {

// A marker, like 0, and not a count of ranges; the counts passed to outcomeOf must stay clear of
// both values.
constexpr unsigned readAsTheJobDoes = ~0u;

// Everything a reading of the list gives, as one comparable text. `parts`: 0 the XML parser
// only, readAsTheJobDoes readManifest itself, otherwise the quick reading cut into that many
// ranges.
std::string outcomeOf(const std::string& xml, unsigned parts) {
    // Static, so the many calls made by the agreement test share one pool instead of starting new
    // threads for each reading.
    static WorkerPool pool;
    FileSet set;
    File self;
    std::string out;
    // Boxes are written to the text as they arrive, which makes their number, wording and order
    // part of the comparison.
    const auto show = [&](const QString& t, const QString& c, MessageIcon) {
        out += "box " + c.toStdString() + ": " + t.toStdString() + "\n";
    };
    const Notices notices = noticesTo(show);
    const bool ok = shown(parts == 0 ? readManifestWithTree(xml, set, self, notices)
                          : parts == readAsTheJobDoes
                              ? readManifest(xml, set, self, notices, &pool)
                              : readManifestInParts(xml, parts, set, self, notices, &pool),
                          show);
    out += ok ? "accepted\n" : "rejected\n";
    // Writes out the fields that a reading fills in. A new File field has to be added here too, or
    // the two ways of reading could differ in it unnoticed.
    const auto line = [&](const char* kind, const File& f) {
        out += std::string(kind) + " " + f.path.toStdString() + " " +
               hashToHex(f.hash).toStdString() + " " + std::to_string(f.size) + " " +
               std::to_string(f.timestamp) + " length " + std::to_string(f.length) + " zstd " +
               std::to_string(f.zstdSize) + (f.critical ? " critical" : "") +
               (f.once ? " once" : "") +
               (f.libs.isEmpty() ? std::string() : " libs=" + f.libs.toStdString()) + "\n";
    };
    // Written after a rejection as well, so the readings must also agree on what they leave in
    // self and the set when they fail.
    line("self", self);
    for (const File& f : set) {
        line("entry", f);
    }
    return out;
}

}  // namespace

// The XML parser's result serves as the reference, and the quick reading is compared with it whole
// and cut into ranges. A separate check pins which spellings the quick scanner takes, since equal
// results alone would not show that it had been used.
TEST(ReadManifest, QuickReadingAndXmlParserAgree) {
    // The publisher's plain form is read without building a tree; every other spelling goes to
    // the XML parser. Either way the result, the messages and their order are the same.
    const std::string h = hashA;
    const std::string plain =
        "<normal path=\"b.txt\" size=\"12\" hash=\"" + h + "\" timestamp=\"40E6A46B97E135AE\"/>";
    // Well past the length at which the text helpers cut and warn: 8190 characters pass whole,
    // 8192 do not.
    const std::string longPath(9000, 'p');
    struct Case {
        const char* name;
        std::string xml;
        // Says whether the scanner can take the text, not whether the list is accepted. The unsafe
        // path is quick and rejected, while the hex size is not quick and yet a valid spelling.
        bool quick;  // the plain form
    };
    // Where an attribute is given twice the first value counts, so the bad second size, hash or
    // length does no harm. The NUL cases need strings built with an explicit length, 28 for the
    // declaration, because construction from a plain literal would stop at the NUL.
    std::vector<Case> cases = {
        {"publisher form",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n  <self path=\"l\" hash=\"" + h +
             "\" size=\"9\"/>\n  " + plain + "\n  <critical path=\"a\\c.bin\" hash=\"" + h +
             "\" size=\"3\" once=\"\"/>\n</files>\n",
         true},
        {"self naming its library folder",
         "<files>\n  <self path=\"l\" size=\"9\" hash=\"" + h +
             "\" libs=\"quarnel-libs/qt6.4.2\"/>\n  " + plain + "\n</files>\n",
         true},
        {"lengths on self and entries (the publisher's form since lengths)",
         "<files>\n  <self path=\"l\" size=\"9\" hash=\"" + h +
             "\" length=\"20\"/>\n  <normal path=\"b.txt\" size=\"12\" hash=\"" + h +
             "\" timestamp=\"40E6A46B97E135AE\" length=\"1048576\"/>\n  <critical "
             "path=\"c\" size=\"1\" hash=\"" +
             h + "\" once=\"once\" length=\"0\"/>\n</files>\n",
         true},
        {"length given twice, the first counts",
         "<files><normal path=\"a\" hash=\"" + h + "\" length=\"5\" length=\"x\"/></files>", true},
        {"the .zst's size after the length (the publisher's form with --zstd)",
         "<files><normal path=\"a\" size=\"9\" hash=\"" + h +
             "\" length=\"5\" zstd=\"14\"/><normal path=\"b\" hash=\"" + h +
             "\" zstd=\"7\" length=\"1\"/></files>",
         true},
        {"a .zst size that is not digits (read as no .zst)",
         "<files><normal path=\"a\" hash=\"" + h + "\" length=\"5\" zstd=\"-1\"/></files>", true},
        {"hex length (read as no length)",
         "<files><normal path=\"a\" hash=\"" + h + "\" length=\"0x10\"/></files>", false},
        {"signed length (read as no length)",
         "<files><normal path=\"a\" hash=\"" + h + "\" length=\"-5\"/></files>", false},
        {"CR LF and single quotes", "<files>\r\n<normal path='x' hash='" + h + "'/>\r\n</files>",
         true},
        {"empty root", "<files/>", true},
        {"root with attributes, spaces before the ends",
         "<files version=\"2\" >" + plain + "<normal  path=\"c\" hash=\"" + h + "\" /></files >",
         true},
        {"attribute given twice",
         "<files><normal path=\"a\" path=\"b\" size=\"1\" size=\"x\" hash=\"" + h +
             "\" hash=\"zz\"/></files>",
         true},
        {"unsorted and equal keys",
         "<files><normal path=\"b\" hash=\"" + h + "\" size=\"1\"/><normal path=\"A\" hash=\"" + h +
             "\"/><normal path=\"B\" hash=\"" + h + "\" size=\"2\"/></files>",
         true},
        {"self not first", "<files>" + plain + "<self path=\"s\" hash=\"" + h + "\"/></files>",
         true},
        {"too long path, then a bad hash",
         "<files><normal path=\"" + longPath + "\" hash=\"" + h +
             "\"/><normal path=\"z\" hash=\"12\"/></files>",
         true},
        {"unsafe path", "<files>" + plain + "<normal path=\"../x\" hash=\"" + h + "\"/></files>",
         true},
        {"bad timestamp",
         "<files><normal path=\"a\" hash=\"" + h + "\" timestamp=\"0x1\"/></files>", true},
        {"reference", "<files><normal path=\"a &amp; b\" hash=\"" + h + "\"/></files>", false},
        {"character reference", "<files><normal path=\"&#x41;\" hash=\"" + h + "\"/></files>",
         false},
        {"tab in a value", "<files><normal path=\"a\tb\" hash=\"" + h + "\"/></files>", false},
        {"comment", "<files><!-- c -->" + plain + "</files>", false},
        {"text between entries", "<files>" + plain + "junk</files>", false},
        {"nested element", "<files><normal path=\"a\" hash=\"" + h + "\"><x/></normal></files>",
         false},
        {"timestamp element", "<files><timestamp/></files>", false},
        {"timestamp root", "<timestamp/>", false},
        {"hex size", "<files><normal path=\"a\" size=\"0x10\" hash=\"" + h + "\"/></files>", false},
        {"signed size", "<files><normal path=\"a\" size=\"-5\" hash=\"" + h + "\"/></files>",
         false},
        {"space around =", "<files><normal path = \"a\" hash=\"" + h + "\"/></files>", false},
        {"no space between attributes", "<files><normal path=\"a\"hash=\"" + h + "\"/></files>",
         false},
        {"mismatched end", "<files>" + plain + "</filez>", false},
        {"unclosed", "<files>" + plain, false},
        {"after the root", "<files/><files/>", false},
        {"bad path after a bad hash, then a parse error",
         "<files><normal path=\"a\" hash=\"1\"/><normal path=\"/x\" hash=\"" + h +
             "\"/><a></b></files>",
         false},
        {"non-ASCII name", "<files><n\xc3\xa9 path=\"a\" hash=\"" + h + "\"/></files>", false},
        {"non-ASCII path",
         "<files><normal path=\"d\xc3\xa9j\xc3\xa0\" hash=\"" + h + "\"/></files>", true},
        {"nothing", "", false},
        {"NUL in the declaration", std::string("<?xml version=\"1\0\"?><files/>", 28), false},
        {"NUL between entries", "<files>" + plain + std::string(1, '\0') + "</files>", false},
    };
    // Many entries, one of them with a path too long, one rejected, then one malformed: read in
    // ranges, the ranges' messages come in list order and stop at the first rejection.
    std::string many = "<files>\n";
    // Entry 20 has the long path, entry 40 the unsafe one and entry 50 the bad hash. Reading must
    // stop at 40, so the message about 50 may not appear even when another range has already
    // reached it.
    for (int i = 0; i < 60; ++i) {
        const std::string path = i == 20 ? longPath : i == 40 ? "../up" : "f" + std::to_string(i);
        many += "<normal path=\"" + path + "\" hash=\"" + (i == 50 ? "bad" : h) + "\"/>\n";
    }
    many += "</files>\n";
    std::string manyFine = "<files>\n";
    for (int i = 0; i < 60; ++i) {
        // The names run down from f59 to f30 and then repeat, so f59 comes with size 0 and again
        // with size 30. The earlier entry has to win, also when the two are read in different
        // ranges, so merging must respect list order.
        manyFine += "<normal path=\"f" + std::to_string(59 - i % 30) + "\" hash=\"" + h +
                    "\" size=\"" + std::to_string(i) + "\"/>\n";
    }
    manyFine += "</files>\n";
    cases.push_back({"many entries, a long path, a bad path, a bad hash", many, true});
    cases.push_back({"many entries out of order, each path twice", manyFine, true});
    for (const Case& c : cases) {
        const std::string tree = outcomeOf(c.xml, 0);
        // Seven ranges are more than most of the short lists have entries, which also exercises
        // cuts that leave little or nothing to a range.
        for (const unsigned parts : {1u, 2u, 3u, 7u}) {
            EXPECT_EQ(outcomeOf(c.xml, parts), tree) << c.name << ", " << parts << " parts";
        }
        EXPECT_EQ(outcomeOf(c.xml, readAsTheJobDoes), tree) << c.name;
        std::string normalised = c.xml;
        // The quick flag describes the text without carriage returns, so they are taken out before
        // the scanner is asked; the CR LF case is marked quick on that basis.
        normalised.erase(std::remove(normalised.begin(), normalised.end(), '\r'), normalised.end());
        // The callback ignores the elements because only the return value matters here: whether
        // the scanner could take the whole text.
        EXPECT_EQ(scanSimpleManifest(normalised, 1, [](unsigned, const ManifestElement&) {}),
                  c.quick)
            << c.name;
    }
}

// The two directions count differently: fromUtf8 limits UTF-16 units, toUtf8 limits bytes. Both
// must step back to a character boundary when the limit falls inside one.
TEST(TextHelpers, OverlongTextsAreCutWithAWarningWithoutSplittingCharacters) {
    QStringList warnings;
    const auto warn = [&](const QString& t) { warnings << t; };
    const std::string fits(8190, 'a');
    EXPECT_EQ(fromUtf8(fits, warn).size(), 8190);
    EXPECT_TRUE(warnings.isEmpty());
    // 8190 ASCII units and one character outside the BMP (a surrogate pair) need 8192 units.
    const std::string longer = fits + "\xF0\x9F\x98\x80";
    const QString cut = fromUtf8(longer, warn);
    // Keeping 8191 units would leave the first half of the surrogate pair at the end, so the cut
    // drops the pair as a whole.
    EXPECT_EQ(cut.size(), 8190);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Too long: \"aaa")));
    EXPECT_TRUE(warnings[0].endsWith(QLatin1Char('"')));

    // Emptied so that the count checked below belongs to toUtf8 alone.
    warnings.clear();
    const QString wide = QString(4094, QLatin1Char('b')) + QString::fromUtf8("\xC3\xA9");
    const QByteArray bytes = toUtf8(wide, warn);  // 4096 bytes: cut before the two-byte letter
    // 4095 bytes would end in the lead byte of the last letter, which is not valid UTF-8 by
    // itself.
    EXPECT_EQ(bytes.size(), 4094);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(fromUtf8("").isEmpty());
    EXPECT_TRUE(toUtf8(QString()).isEmpty());
}
