// failureBoxes and describeFailure: every kind of failure to the boxes the player sees and the
// line quarnel-update prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "engine/failure/failureBoxes.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/OwnTexts.h"
#include "engine/ports/TextId.h"

using namespace quarnel;

namespace {

LanguageTexts texts() {
    QStringList list;
    for (int id = 0; id <= textCaseHint; ++id) {
        list << QStringLiteral("text%1").arg(id);
    }
    return LanguageTexts(list);
}

Failure make(FailureKind kind, void (*fill)(Failure&)) {
    Failure f(kind);
    fill(f);
    return f;
}

struct Row {
    const char* name;
    Failure failure;
    std::vector<MessageBoxText> boxes;
    QString line;
};

}  // namespace

TEST(FailureBoxes, EveryKindGivesItsBoxesAndItsLine) {
    const QString err = QString::number(EACCES);
    const QString unable = QStringLiteral("Unable to download...");
    const std::vector<Row> rows = {
        {"list download keeps its box empty",
         make(FailureKind::ListDownload,
              [](Failure& f) {
                  f.address = QStringLiteral("http://h/files.xml");
                  f.curlCode = 7;
                  f.curlText = QStringLiteral("Couldn't connect");
              }),
         {{QString(), unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml: Couldn't connect")},
        {"list too large says so in its box",
         make(FailureKind::ListTooLarge,
              [](Failure& f) {
                  f.address = QStringLiteral("http://h/files.xml");
                  f.limitBytes = 64LL * 1024 * 1024;
              }),
         {{QStringLiteral("http://h/files.xml is larger than 64 MiB and was refused"), unable,
           MessageIcon::Error}},
         QStringLiteral("http://h/files.xml is larger than 64 MiB and was refused")},
        {"unsigned list names the reason and the HTTP status",
         make(FailureKind::ListNotSigned,
              [](Failure& f) {
                  f.address = QStringLiteral("http://h/files.xml.sig");
                  f.reason = QStringLiteral("no signature");
                  f.httpStatus = 404;
              }),
         {{notSignedText(QStringLiteral("no signature")), unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml.sig: no signature (HTTP 404)")},
        {"rejected list shows the reader's text",
         make(FailureKind::ListRejected,
              [](Failure& f) {
                  f.address = QStringLiteral("http://h/files.xml");
                  f.reason = QStringLiteral("Invalid XML (contains <timestamp />)!");
              }),
         {{QStringLiteral("Invalid XML (contains <timestamp />)!"),
           QStringLiteral("Error in XML file!"), MessageIcon::Error}},
         QStringLiteral("the update list http://h/files.xml was rejected")},
        {"entry download names the entry; the line the server's answer",
         make(FailureKind::EntryDownload,
              [](Failure& f) {
                  f.path = QStringLiteral("big\\file.dat");
                  f.address = QStringLiteral("http://h/big/file.dat.bz2");
                  f.serverText = QStringLiteral("Not Found");
              }),
         {{QStringLiteral("big\\file.dat"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/big/file.dat.bz2 answered: Not Found")},
        {"batch download adds the case hint of the language",
         make(FailureKind::BatchDownload,
              [](Failure& f) {
                  f.address = QStringLiteral("http://h/download.php");
                  f.serverText = QStringLiteral("Missing a.txt");
              }),
         {{QStringLiteral("Missing a.txt\ntext14"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/download.php: Missing a.txt")},
        {"folder not created: folder as text, error code as caption",
         make(FailureKind::FolderNotCreated,
              [](Failure& f) {
                  f.path = QStringLiteral("data/maps");
                  f.systemError = EACCES;
              }),
         {{QStringLiteral("data/maps"), err, MessageIcon::None}},
         QStringLiteral("the folder data/maps could not be created: Permission denied")},
        {"first file in use takes the language's text",
         make(FailureKind::FileInUse, [](Failure& f) { f.systemError = EACCES; }),
         {{QStringLiteral("text13"), err, MessageIcon::Error}},
         QStringLiteral("a file of the game is in use: Permission denied")},
        {"hash mismatch",
         make(FailureKind::HashMismatch, [](Failure& f) { f.path = QStringLiteral("a.txt"); }),
         {{QStringLiteral("Hashes mismatch!"), QStringLiteral("a.txt"), MessageIcon::Error}},
         QStringLiteral("a.txt does not match its digest")},
        {"write failure",
         make(FailureKind::WriteFailed,
              [](Failure& f) {
                  f.written = 3;
                  f.wanted = 10;
                  f.systemError = EACCES;
              }),
         {{QStringLiteral("n = 3, sizeof(buffer) - strm.avail_out = 10"), err, MessageIcon::Error}},
         QStringLiteral("a received file could not be written: Permission denied")},
        {"a write that ran out of room says so and names the file",
         make(FailureKind::WriteFailed,
              [](Failure& f) {
                  f.path = QStringLiteral("maps/big.map");
                  f.written = 0;
                  f.wanted = 65536;
                  f.systemError = ENOSPC;
              }),
         {{QStringLiteral("The disk is full: maps/big.map could not be written. Free some space "
                          "and try again."),
           unable, MessageIcon::Error}},
         QStringLiteral(
             "the received file maps/big.map could not be written: No space left on device")},
        {"a plan short of room says what it needs, what is free and where",
         make(FailureKind::SpaceShort,
              [](Failure& f) {
                  f.path = QStringLiteral("/games/x");
                  f.wanted = 3'500'000'000;
                  f.available = 812'400;
              }),
         {{QStringLiteral("There is not enough free disk space to update the game: 3.5 GB "
                          "needed, 812.4 KB free in /games/x. Free some space and try again."),
           unable, MessageIcon::Error}},
         QStringLiteral("There is not enough free disk space to update the game: 3.5 GB needed, "
                        "812.4 KB free in /games/x. Free some space and try again.")},
        {"damaged data shows the decoder's code",
         make(FailureKind::Damaged,
              [](Failure& f) {
                  f.serverText = QStringLiteral("garbage");
                  f.decoderCode = -4;
              }),
         {{QStringLiteral("garbage"), QStringLiteral("BZ_Error: -4"), MessageIcon::None}},
         QStringLiteral("the data could not be decompressed (BZ_Error: -4)")},
        {"too long is a warning",
         make(FailureKind::TooLong,
              [](Failure& f) { f.reason = QStringLiteral("Too long: \"x\""); }),
         {{QStringLiteral("Too long: \"x\""), QStringLiteral("Warning"), MessageIcon::Warning}},
         QStringLiteral("Too long: \"x\"")},
        {"a failed digest shows nothing",
         make(FailureKind::DigestFailed, [](Failure&) {}),
         {},
         QStringLiteral("the digest of  failed")},
        {"unexpected failures go to the application's box",
         make(FailureKind::Unexpected,
              [](Failure& f) { f.reason = QStringLiteral("Invalid hash: "); }),
         {{QStringLiteral("Invalid hash: "), QStringLiteral("Quarnel"), MessageIcon::Error}},
         QStringLiteral("Invalid hash: ")},
    };
    const LanguageTexts language = texts();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<MessageBoxText> boxes = failureBoxes(row.failure, &language);
        ASSERT_EQ(boxes.size(), row.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, row.boxes[i].text);
            EXPECT_EQ(boxes[i].caption, row.boxes[i].caption);
            EXPECT_EQ(boxes[i].icon, row.boxes[i].icon);
        }
        EXPECT_EQ(describeFailure(row.failure), row.line);
    }
}

TEST(FailureBoxes, NoticesAreTheKindsShownWhileWorkGoesOn) {
    EXPECT_TRUE(Failure(FailureKind::HashMismatch).isNotice());
    EXPECT_TRUE(Failure(FailureKind::TooLong).isNotice());
    EXPECT_FALSE(Failure(FailureKind::BatchDownload).isNotice());
    EXPECT_FALSE(Failure(FailureKind::Unexpected).isNotice());
}

TEST(FailureTexts, ATableTextStandsOverTheBuiltInOneOfItsLanguage) {
    LanguageTexts language(texts());
    // Before any language is applied, and for a table without the texts: the built-in English.
    EXPECT_EQ(language.failureText(failureTextDiskFull),
              QStringLiteral("The disk is full: %1 could not be written. Free some space and try "
                             "again."));
    // The second language's own built-in texts where its table lacks them.
    language.replaceFailureTexts(100, {QString(), QString(), QString()});
    EXPECT_TRUE(language.failureText(failureTextDiskFull).startsWith(QStringLiteral("El disco")));
    // An operator's text wins; the others stay built-in.
    language.replaceFailureTexts(0, {QStringLiteral("Kein Platz: %1 / %2 / %3")});
    EXPECT_EQ(language.failureText(failureTextSpaceShort),
              QStringLiteral("Kein Platz: %1 / %2 / %3"));
    EXPECT_EQ(language.failureText(failureTextOtherUpdate),
              builtInFailureText(0, failureTextOtherUpdate));
    Failure full(FailureKind::SpaceShort);
    full.path = QStringLiteral("/g");
    full.wanted = 2000;
    full.available = 999;
    EXPECT_EQ(failureBoxes(full, &language).at(0).text,
              QStringLiteral("Kein Platz: 2.0 KB / 999 bytes / /g"));
    // Every id has a text in both built-in languages.
    for (int id = 0; id < failureTextCount; ++id) {
        EXPECT_FALSE(builtInFailureText(0, id).isEmpty()) << id;
        EXPECT_FALSE(builtInFailureText(100, id).isEmpty()) << id;
        EXPECT_NE(builtInFailureText(0, id), builtInFailureText(100, id)) << id;
    }
}
