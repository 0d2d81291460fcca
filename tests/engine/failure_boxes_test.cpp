// failureBoxes and describeFailure: every kind of failure to the boxes the player sees and the
// line quarnel-update prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "engine/failure/failureBoxes.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/OwnTexts.h"
#include "engine/ports/TextId.h"
#include "signing/ManifestSignature.h"

using namespace quarnel;

namespace {

// A language table whose texts name their own position, so an expected "text14" shows which id was
// looked up. The loop includes textCaseHint itself, since the rows below need that text.
LanguageTexts texts() {
    QStringList list;
    for (int id = 0; id <= textCaseHint; ++id) {
        list << QStringLiteral("text%1").arg(id);
    }
    return LanguageTexts(list);
}

// Makes a failure of one kind and lets `fill` set just the fields that matter; the others keep
// their defaults. `fill` is a plain function pointer, so the lambdas passed here cannot capture
// anything.
Failure make(FailureKind kind, void (*fill)(Failure&)) {
    Failure f(kind);
    fill(f);
    return f;
}

// One failure with the boxes it must give, in order, and the line describeFailure must return. An
// empty `boxes` means that nothing is shown.
struct Row {
    const char* name;
    Failure failure;
    std::vector<MessageBoxText> boxes;
    QString line;
};

}  // namespace

TEST(FailureBoxes, EveryKindGivesItsBoxesAndItsLine) {
    // The caption shared by most of the rows about downloading and writing.
    const QString unable = QStringLiteral("Unable to download...");
    const std::vector<Row> rows = {
        {"server down: the box says it could not be reached and what to do",
         make(FailureKind::ListDownload,
              [](Failure& f) {
                  // A libcurl code with no HTTP status means that no answer came. The box leaves
                  // out the address, which appears in the printed line instead.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.curlCode = 7;
                  f.curlText = QStringLiteral("Couldn't connect");
              }),
         {{QStringLiteral("The update server could not be reached (Couldn't connect). Check your "
                          "internet connection or try again later; the game can be started as "
                          "it is."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml: Couldn't connect")},
        {"list answered by an error page: the server was reached, the box names its answer",
         make(FailureKind::ListDownload,
              [](Failure& f) {
                  // Same kind as the row above, but with an HTTP status and no libcurl code, which
                  // selects the text about a server that answered. `reason` is put into both
                  // results as it stands.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.httpStatus = 503;
                  f.reason = QStringLiteral("HTTP 503 Service Unavailable");
              }),
         {{QStringLiteral("The update server answered HTTP 503 Service Unavailable instead of "
                          "sending the update list. It may be busy or down for maintenance: try "
                          "again later; the game can be started as it is."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml: HTTP 503 Service Unavailable")},
        {"a replayed list gives its dates",
         make(FailureKind::ListReplayed,
              [](Failure& f) {
                  // The two stamps count days, with the time of day as the fraction: .75 of a day
                  // is 18:00.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.newest = 46371.75;  // 2026-12-15 18:00 UTC
                  // Half a day is 12:00, on the day after `newest`. The stored stamp is thus the
                  // later one, as the printed line says. The box keeps both dates to itself and
                  // just says that the list is older.
                  f.stored = 46372.5;
              }),
         {{QStringLiteral("The update list is older than the one this game already has; it was "
                          "refused as a replayed list. Nothing was updated."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml is signed but older (newest timestamp 2026-12-15 "
                        "18:00 UTC) than the list already applied (stored stamp 2026-12-16 "
                        "12:00 UTC in data.dat); refused as a replay")},
        {"list too large says so in its box",
         make(FailureKind::ListTooLarge,
              [](Failure& f) {
                  // The limit is given in bytes and shown in MiB: 67108864 / 1048576 = 64. The box
                  // adds that nothing was updated; the line stops after the refusal.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.limitBytes = 64LL * 1024 * 1024;
              }),
         {{QStringLiteral("http://h/files.xml is larger than 64 MiB and was refused. Nothing was "
                          "updated."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml is larger than 64 MiB and was refused")},
        {"unsigned list names the reason and the HTTP status",
         make(FailureKind::ListNotSigned,
              [](Failure& f) {
                  // The check result is stored as an int and turned into words by both functions.
                  // The HTTP status goes into the line alone, and the address there is that of the
                  // signature, not of the list.
                  f.address = QStringLiteral("http://h/files.xml.sig");
                  f.signatureCheck = static_cast<int>(SignatureCheck::Missing);
                  f.httpStatus = 404;
              }),
         {{QStringLiteral("The update list is not signed by the game's key (no signature file). "
                          "Nothing was updated."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/files.xml.sig: no signature file (HTTP 404)")},
        {"an address without its slash gives the fixed message",
         make(FailureKind::BadAddress, [](Failure& f) { f.address = QStringLiteral("http://h"); }),
         {{QStringLiteral("Address is not ending with \"/\"! (Did you use Skelder?)"),
           QStringLiteral("Error"), MessageIcon::Error}},
         QStringLiteral("http://h: the address does not end with \"/\"")},
        {"no libcurl handle for the list: libcurl's words for it",
         Failure::noTransferHandle(FailureKind::ListDownload),
         {{QStringLiteral("The update server could not be reached (Failed initialization). Check "
                          "your internet connection or try again later; the game can be started "
                          "as it is."),
           unable, MessageIcon::Error}},
         QStringLiteral("Failed initialization")},
        {"rejected list shows the reader's text",
         make(FailureKind::ListRejected,
              [](Failure& f) {
                  // The reader's sentence becomes the box text unchanged, under a caption of its
                  // own. The line names the list's address without repeating the reason.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.reason = QStringLiteral("Invalid XML (contains <timestamp />)!");
              }),
         {{QStringLiteral("Invalid XML (contains <timestamp />)!"),
           QStringLiteral("Error in XML file!"), MessageIcon::Error}},
         QStringLiteral("the update list http://h/files.xml was rejected")},
        {"entry download names the entry; the line the server's answer",
         make(FailureKind::EntryDownload,
              [](Failure& f) {
                  // With neither a libcurl code nor an HTTP status set, the box holds nothing but
                  // the entry's path, backslash included, and the server's words go to the line.
                  f.path = QStringLiteral("big\\file.dat");
                  f.address = QStringLiteral("http://h/big/file.dat.bz2");
                  f.serverText = QStringLiteral("Not Found");
              }),
         {{QStringLiteral("big\\file.dat"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/big/file.dat.bz2 answered: Not Found")},
        {"a server dying mid-download: the file and that the transfer broke off",
         make(FailureKind::EntryDownload,
              [](Failure& f) {
                  // Code 18 is libcurl's code for a partial file. With a libcurl code set, the box
                  // gives a full sentence with the file and libcurl's words, where the row above
                  // shows the bare path.
                  f.path = QStringLiteral("big.dat");
                  f.address = QStringLiteral("http://h/big.dat.bz2");
                  f.curlCode = 18;
                  f.curlText = QStringLiteral("transfer closed");
              }),
         {{QStringLiteral("The download of big.dat broke off (transfer closed). Try again later."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/big.dat.bz2: transfer closed")},
        {"the launcher's download answered by an error status",
         make(FailureKind::SelfDownload,
              [](Failure& f) {
                  // For the launcher's own download the box joins the file name and the HTTP
                  // answer in one sentence, while the line uses the address in place of the name.
                  f.path = QStringLiteral("quarnel-launcher");
                  f.address = QStringLiteral("http://h/quarnel-launcher.bz2");
                  f.httpStatus = 404;
                  f.reason = QStringLiteral("HTTP 404 Not Found");
              }),
         {{QStringLiteral("quarnel-launcher could not be downloaded: the server answered HTTP "
                          "404 Not Found. Try again later."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/quarnel-launcher.bz2: HTTP 404 Not Found")},
        {"a Missing answer adds the case hint of the language",
         make(FailureKind::BatchDownload,
              [](Failure& f) {
                  // The flag, not the wording of the answer, is what the failure carries to ask
                  // for the hint. The box appends language text 14 on a new line; the printed line
                  // goes without it.
                  f.address = QStringLiteral("http://h/download.php");
                  f.serverText = QStringLiteral("Missing a.txt");
                  f.missingAnswer = true;
              }),
         {{QStringLiteral("Missing a.txt\ntext14"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/download.php: Missing a.txt")},
        {"any other batch failure has no case hint",
         make(FailureKind::BatchDownload,
              [](Failure& f) {
                  // The server's text is shown alone because `missingAnswer` keeps its default.
                  // The status is not added to the line a second time, as the text already
                  // contains it.
                  f.address = QStringLiteral("http://h/download.php");
                  f.httpStatus = 500;
                  f.serverText = QStringLiteral("HTTP 500 Internal Server Error");
              }),
         {{QStringLiteral("HTTP 500 Internal Server Error"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/download.php: HTTP 500 Internal Server Error")},
        {"a batch cut short names the file and the address once",
         make(FailureKind::BatchDownload,
              [](Failure& f) {
                  // `serverText` already starts with the address here, so describeFailure must not
                  // put the address in front of it again. The box is built from the path and
                  // libcurl's words, as for a single file.
                  f.address = QStringLiteral("http://h/download.php");
                  f.path = QStringLiteral("maps\\a.map");
                  f.curlCode = 18;
                  f.curlText = QStringLiteral("transfer closed");
                  f.serverText = QStringLiteral("http://h/download.php: transfer closed");
              }),
         {{QStringLiteral("The download of maps\\a.map broke off (transfer closed). Try again "
                          "later."),
           unable, MessageIcon::Error}},
         QStringLiteral("http://h/download.php: transfer closed")},
        {"a batch stopped on this side names the file; the line says what stopped it",
         [] {
             // The inner failure says what went wrong on this machine; the outer one is the batch
             // it stopped.
             Failure stop(FailureKind::WriteFailed);
             stop.path = QStringLiteral("maps\\a.map");
             stop.systemError = ENOSPC;
             stop.written = 10;
             stop.wanted = 20;
             Failure f(FailureKind::BatchDownload);
             // The path is not set on the batch failure itself, so the one expected in the box has
             // to come from `stop` through stopHere.
             f.address = QStringLiteral("http://h/download.php");
             // The line becomes the batch address followed by the inner failure's own line. The
             // second argument shows up in neither result, and neither do the counts 10 and 20.
             f.stopHere(stop, QStringLiteral("other"));
             return f;
         }(),
         {{QStringLiteral("maps\\a.map"), unable, MessageIcon::Error}},
         QStringLiteral("http://h/download.php: maps\\a.map could not be written: No space "
                        "left on device.")},
        {"a batch answer that ended early names the entry it ended in",
         make(FailureKind::BatchDownload,
              [](Failure& f) {
                  // The flag selects the sentence about an answer that ended early, with the path
                  // in quotes. The line is the same sentence behind the address.
                  f.address = QStringLiteral("http://h/download.php");
                  f.path = QStringLiteral("b.txt");
                  f.endedEarly = true;
              }),
         {{QStringLiteral("The answer of download.php ended before \"b.txt\" was complete"), unable,
           MessageIcon::Error}},
         QStringLiteral(
             "http://h/download.php: The answer of download.php ended before \"b.txt\" was "
             "complete")},
        {"folder not created: the folder and the system's words",
         make(FailureKind::FolderNotCreated,
              [](Failure& f) {
                  // The system's words come from the errno value. Box and line are the same
                  // sentence here.
                  f.path = QStringLiteral("data/maps");
                  f.systemError = EACCES;
              }),
         {{QStringLiteral("The folder data/maps could not be created: Permission denied."), unable,
           MessageIcon::Error}},
         QStringLiteral("The folder data/maps could not be created: Permission denied.")},
        {"a file held by a running program takes the language's in-use text",
         make(FailureKind::FileInUse,
              [](Failure& f) {
                  // Linux gives ETXTBSY when a program that is running is opened for writing. The
                  // box is language text 13, an empty line and the path; the line is fixed English
                  // with the system's words.
                  f.path = QStringLiteral("game.bin");
                  f.systemError = ETXTBSY;
              }),
         {{QStringLiteral("text13\n\ngame.bin"), unable, MessageIcon::Error}},
         QStringLiteral("game.bin is in use by a running program: Text file busy")},
        {"a folder that is not writable says so and names the file",
         make(FailureKind::FileInUse,
              [](Failure& f) {
                  // Same kind as the row above, yet a different text: the error number decides,
                  // and EACCES means missing permission rather than a file in use.
                  f.path = QStringLiteral("game.bin");
                  f.systemError = EACCES;
              }),
         {{QStringLiteral("The game folder is not writable: game.bin could not be written "
                          "(Permission denied). Check the folder's permissions."),
           unable, MessageIcon::Error}},
         QStringLiteral("The game folder is not writable: game.bin could not be written "
                        "(Permission denied). Check the folder's permissions.")},
        {"a read-only file system is a folder that is not writable too",
         make(FailureKind::FileNotWritten,
              [](Failure& f) {
                  // EROFS gets the same advice as EACCES, and it does so under the kind
                  // FileNotWritten too.
                  f.path = QStringLiteral("b.txt");
                  f.systemError = EROFS;
              }),
         {{QStringLiteral("The game folder is not writable: b.txt could not be written "
                          "(Read-only file system). Check the folder's permissions."),
           unable, MessageIcon::Error}},
         QStringLiteral("The game folder is not writable: b.txt could not be written (Read-only "
                        "file system). Check the folder's permissions.")},
        {"any other error gives its words",
         make(FailureKind::FileNotWritten,
              [](Failure& f) {
                  // An error without a text of its own falls back to the general sentence with the
                  // system's words.
                  f.path = QStringLiteral("b.txt");
                  f.systemError = EIO;
              }),
         {{QStringLiteral("b.txt could not be written: Input/output error."), unable,
           MessageIcon::Error}},
         QStringLiteral("b.txt could not be written: Input/output error.")},
        {"a file that cannot be read for its digest",
         make(FailureKind::FileUnreadable,
              [](Failure& f) {
                  // A file that cannot be read is captioned with the application's title, not with
                  // the download caption. No brand is passed in this test, so the title is the
                  // default one.
                  f.path = QStringLiteral("c.txt");
                  f.systemError = EACCES;
              }),
         {{QStringLiteral("c.txt could not be read: Permission denied."), QStringLiteral("Quarnel"),
           MessageIcon::Error}},
         QStringLiteral("c.txt could not be read: Permission denied.")},
        {"hash mismatch",
         make(FailureKind::HashMismatch, [](Failure& f) { f.path = QStringLiteral("a.txt"); }),
         {{QStringLiteral("Hashes mismatch!"), QStringLiteral("a.txt"), MessageIcon::Error}},
         QStringLiteral("a.txt does not match its digest")},
        {"several mismatches: one box that counts them and names the first few",
         make(FailureKind::HashMismatches,
              [](Failure& f) {
                  // The list of names arrives ready made in `reason`, already cut short with an
                  // ellipsis. The box puts the count in front, so it can say 7 while naming two
                  // files. The fixed words serve as caption here, where a single mismatch has them
                  // as its text.
                  f.count = 7;
                  f.path = QStringLiteral("a.txt");
                  f.reason = QStringLiteral("a.txt, b.txt, \u2026");
              }),
         {{QStringLiteral("7 files did not match the update list: a.txt, b.txt, \u2026. They "
                          "were left as they were; try the update again later."),
           QStringLiteral("Hashes mismatch!"), MessageIcon::Error}},
         QStringLiteral("7 files did not match the update list: a.txt, b.txt, \u2026. They were "
                        "left as they were; try the update again later.")},
        {"a timestamp that is not a finite number names the entry",
         make(FailureKind::ListRejected,
              [](Failure& f) {
                  // No `reason` is given this time: the box text is built from the path and the
                  // timestamp's hexadecimal digits. The line is the same as for any other rejected
                  // list in this table.
                  f.address = QStringLiteral("http://h/files.xml");
                  f.path = QStringLiteral("a.txt");
                  f.serverText = QStringLiteral("7FF0000000000000");
              }),
         {{QStringLiteral("Invalid timestamp (not a finite number) of \"a.txt\": "
                          "7FF0000000000000"),
           QStringLiteral("Error in XML file!"), MessageIcon::Error}},
         QStringLiteral("the update list http://h/files.xml was rejected")},
        {"a failed write names the file and the system's words, never the counts",
         make(FailureKind::WriteFailed,
              [](Failure& f) {
                  // 3 of 10 bytes written is a short write, but the box and the line speak of the
                  // error alone.
                  f.path = QStringLiteral("a.txt");
                  f.written = 3;
                  f.wanted = 10;
                  f.systemError = EIO;
              }),
         {{QStringLiteral("a.txt could not be written: Input/output error."), unable,
           MessageIcon::Error}},
         QStringLiteral("a.txt could not be written: Input/output error.")},
        {"a write that ran out of room says so and names the file",
         make(FailureKind::WriteFailed,
              [](Failure& f) {
                  // The same kind with ENOSPC gets a text of its own in the box, which tells the
                  // player what to do. The line keeps the system's words.
                  f.path = QStringLiteral("maps/big.map");
                  f.written = 0;
                  f.wanted = 65536;
                  f.systemError = ENOSPC;
              }),
         {{QStringLiteral("The disk is full: maps/big.map could not be written. Free some space "
                          "and try again."),
           unable, MessageIcon::Error}},
         QStringLiteral("maps/big.map could not be written: No space left on device.")},
        {"a plan short of room says what it needs, what is free and where",
         make(FailureKind::SpaceShort,
              [](Failure& f) {
                  // Sizes are shown in decimal units with one digit after the point: 3500000000 /
                  // 1000000000 = 3.5 GB and 812400 / 1000 = 812.4 KB.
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
                  // The data that could not be decompressed is the box text and the decoder's code
                  // goes into the caption, with no icon. The line gives the code but leaves the
                  // data out.
                  f.serverText = QStringLiteral("garbage");
                  f.decoderCode = -4;
              }),
         {{QStringLiteral("garbage"), QStringLiteral("BZ_Error: -4"), MessageIcon::None}},
         QStringLiteral("the data could not be decompressed (BZ_Error: -4)")},
        {"a damaged zstd frame shows libzstd's words",
         make(FailureKind::Damaged,
              [](Failure& f) {
                  // When `zstdError` is set, its words take the place of the BZ_Error code in both
                  // the caption and the line.
                  f.serverText = QStringLiteral("garbage");
                  f.zstdError = QStringLiteral("Data corruption detected");
              }),
         {{QStringLiteral("garbage"), QStringLiteral("zstd: Data corruption detected"),
           MessageIcon::None}},
         QStringLiteral("the data could not be decompressed (zstd: Data corruption detected)")},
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
        {"memory that ran out while an entry was received names the entry",
         make(FailureKind::Unexpected,
              [](Failure& f) {
                  // The flag and the path together select the sentence about memory; no `reason`
                  // is needed for it.
                  f.path = QStringLiteral("big.dat");
                  f.outOfMemory = true;
              }),
         {{QStringLiteral("Out of memory while big.dat was received"), QStringLiteral("Quarnel"),
           MessageIcon::Error}},
         QStringLiteral("Out of memory while big.dat was received")},
        {"an unexpected failure without words takes the language's",
         Failure::unexpected(std::make_exception_ptr(42)),
         {{QStringLiteral("The launcher stopped on an unexpected error."),
           QStringLiteral("Quarnel"), MessageIcon::Error}},
         QStringLiteral("The launcher stopped on an unexpected error.")},
    };
    // A single table serves all rows. Its numbered texts surface just where a row expects "text13"
    // or "text14"; the other sentences do not come from this list.
    const LanguageTexts language = texts();
    for (const Row& row : rows) {
        // Adds the row's name to the messages of the checks below, since they all share the same
        // source lines.
        SCOPED_TRACE(row.name);
        const std::vector<MessageBoxText> boxes = failureBoxes(row.failure, &language);
        // The sizes must agree before the loop indexes both vectors. ASSERT leaves the whole test,
        // so rows after a mismatch are not run. For the failed digest both sizes are zero and the
        // loop is skipped.
        ASSERT_EQ(boxes.size(), row.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, row.boxes[i].text);
            EXPECT_EQ(boxes[i].caption, row.boxes[i].caption);
            EXPECT_EQ(boxes[i].icon, row.boxes[i].icon);
        }
        // describeFailure gets no language table, so the printed line does not depend on the
        // player's language.
        EXPECT_EQ(describeFailure(row.failure), row.line);
    }
}

// Walks the kinds by number, from 0 up to ExeFolderMissing. A kind declared after that one would
// not be covered until the bound is moved, here and in the branded title test below.
TEST(FailureBoxes, EveryBoxHasATextAndNoBareNumberAsCaption) {
    const LanguageTexts language = texts();
    for (int kind = 0; kind <= static_cast<int>(FailureKind::ExeFolderMissing); ++kind) {
        Failure f(static_cast<FailureKind>(kind));
        // What each kind's producer always fills; the rest stays empty, as when the server
        // says nothing.
        f.systemError = ENOENT;
        f.path = QStringLiteral("p");
        f.reason = QStringLiteral("r");
        f.serverText = QStringLiteral("s");
        // A kind that shows no box passes, because there is nothing to loop over.
        for (const MessageBoxText& box : failureBoxes(f, &language)) {
            // Trimming first makes a text of blanks alone fail as well.
            EXPECT_FALSE(box.text.trimmed().isEmpty()) << kind;
            bool number = false;
            // toInt sets the flag to true when the entire caption reads as a number, so "BZ_Error:
            // -4" passes and a bare "-4" would not.
            box.caption.toInt(&number);
            EXPECT_FALSE(number) << kind << " " << box.caption.toStdString();
        }
    }
}

// Day 0 is 1899-12-30, and 25569 days later is 1970-01-01. The last case shows that minutes are
// cut off, not rounded: .77 of a day is 1108.8 minutes, which is 18:28 and not 18:29.
TEST(FailureBoxes, TimestampsReadAsDates) {
    EXPECT_EQ(timestampText(0.0), QStringLiteral("1899-12-30 00:00 UTC"));
    EXPECT_EQ(timestampText(25569.5), QStringLiteral("1970-01-01 12:00 UTC"));
    EXPECT_EQ(timestampText(46371.77), QStringLiteral("2026-12-15 18:28 UTC"));
}

// Checks both sides of isNotice: two kinds that count as notices and two that do not.
TEST(FailureBoxes, NoticesAreTheKindsShownWhileWorkGoesOn) {
    EXPECT_TRUE(Failure(FailureKind::HashMismatch).isNotice());
    EXPECT_TRUE(Failure(FailureKind::TooLong).isNotice());
    EXPECT_FALSE(Failure(FailureKind::BatchDownload).isNotice());
    EXPECT_FALSE(Failure(FailureKind::Unexpected).isNotice());
}

// The steps build on each other: every replaceFailureTexts call changes the same table, so their
// order matters.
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
    // This id lies beyond the one-entry list and therefore falls back to the built-in text.
    EXPECT_EQ(language.failureText(failureTextOtherUpdate),
              builtInFailureText(0, failureTextOtherUpdate));
    Failure full(FailureKind::SpaceShort);
    full.path = QStringLiteral("/g");
    full.wanted = 2000;
    full.available = 999;
    // The replaced text also passes through failureBoxes: %1 is the space needed, %2 the space
    // free and %3 the place. 2000 becomes "2.0 KB", while 999 is below 1000 and stays in whole
    // bytes.
    EXPECT_EQ(failureBoxes(full, &language).at(0).text,
              QStringLiteral("Kein Platz: 2.0 KB / 999 bytes / /g"));
    // Every id has a text in both built-in languages.
    for (int id = 0; id < failureTextCount; ++id) {
        EXPECT_FALSE(builtInFailureText(0, id).isEmpty()) << id;
        EXPECT_FALSE(builtInFailureText(100, id).isEmpty()) << id;
        // Equal texts would mean that one had been copied without being translated.
        EXPECT_NE(builtInFailureText(0, id), builtInFailureText(100, id)) << id;
    }
}

// The brand is the optional third argument of failureBoxes. It replaces the application's title in
// captions, but not captions with fixed words or a file's name.
TEST(FailureBoxes, TheApplicationsOwnBoxesCarryTheBrandedTitleAndFixedCaptionsStay) {
    const LanguageTexts language = texts();
    const QString brand = QStringLiteral("Acme Quest");
    struct Case {
        FailureKind kind;
        QString caption;  // empty: the branded title
    };
    // The first four kinds expect the brand, the next three a fixed caption. HashMismatch is
    // captioned with the path, which is "p" for every case here.
    const std::vector<Case> cases = {
        {FailureKind::Unexpected, QString()},
        {FailureKind::FolderBusy, QString()},
        {FailureKind::FileUnreadable, QString()},
        {FailureKind::GameMissing, QString()},
        {FailureKind::ListRejected, QStringLiteral("Error in XML file!")},
        {FailureKind::EntryDownload, QStringLiteral("Unable to download...")},
        {FailureKind::BadAddress, QStringLiteral("Error")},
        {FailureKind::HashMismatch, QStringLiteral("p")},
    };
    for (const Case& c : cases) {
        Failure f(c.kind);
        f.path = QStringLiteral("p");
        f.reason = QStringLiteral("r");
        const std::vector<MessageBoxText> boxes = failureBoxes(f, &language, brand);
        // Each of these kinds gives exactly one box, and that must hold before boxes[0] is read.
        ASSERT_EQ(boxes.size(), 1u) << static_cast<int>(c.kind);
        EXPECT_EQ(boxes[0].caption, c.caption.isEmpty() ? brand : c.caption)
            << static_cast<int>(c.kind);
    }
    // No kind shows the unbranded title anywhere once the launcher has a title of its own.
    for (int kind = 0; kind <= static_cast<int>(FailureKind::ExeFolderMissing); ++kind) {
        Failure f(static_cast<FailureKind>(kind));
        f.path = QStringLiteral("p");
        // Both caption and text are searched, so a built-in sentence that mentioned the default
        // title would be caught as well.
        for (const MessageBoxText& box : failureBoxes(f, &language, brand)) {
            EXPECT_FALSE(box.caption.contains(QLatin1String("Quarnel"))) << kind;
            EXPECT_FALSE(box.text.contains(QLatin1String("Quarnel"))) << kind;
        }
    }
}

TEST(FailureBoxes, OurOwnWordsComeInThePlayersLanguage) {
    // The texts this launcher writes itself, for a player of the second language: each box is its
    // Spanish built-in text with the failure's facts, never the English one.
    LanguageTexts spanish(texts());
    // An empty list with language 100 leaves each failure text to the Spanish built-ins.
    spanish.replaceFailureTexts(100, {});
    const auto es = [](int id) { return builtInFailureText(100, id); };
    // The reason for a refused signature is itself a translated text, placed inside the translated
    // sentence. A reason left in English would make the comparison fail.
    Failure notSigned(FailureKind::ListNotSigned);
    notSigned.signatureCheck = static_cast<int>(SignatureCheck::OtherKey);
    Failure tooLarge(FailureKind::ListTooLarge);
    tooLarge.address = QStringLiteral("http://h/files.xml");
    // 64 shifted left by 20 bits is 67108864 bytes, which the box has to show as 64.
    tooLarge.limitBytes = 64LL << 20;
    Failure missing(FailureKind::GameMissing);
    missing.path = QStringLiteral("/g/game.exe");
    // A rejected list with just a path gives the text failureTextUnsafePath. With `serverText` set
    // as well, as in `endless` below, it gives the one about a bad timestamp.
    Failure unsafe(FailureKind::ListRejected);
    unsafe.path = QStringLiteral("..\\evil.txt");
    Failure mismatches(FailureKind::HashMismatches);
    mismatches.count = 3;
    mismatches.reason = QStringLiteral("a, b, c");
    Failure endless(FailureKind::ListRejected);
    endless.path = QStringLiteral("a.txt");
    endless.serverText = QStringLiteral("7FF0000000000000");
    // These two failures differ in the `outOfMemory` flag alone: with it the box speaks of memory,
    // without it the path goes into failureTextUnknownFailure.
    Failure outOfMemory(FailureKind::Unexpected);
    outOfMemory.path = QStringLiteral("big.dat");
    outOfMemory.outOfMemory = true;
    Failure unknown(FailureKind::Unexpected);
    unknown.path = QStringLiteral("big.dat");
    Failure endedEarly(FailureKind::BatchDownload);
    endedEarly.path = QStringLiteral("b.txt");
    endedEarly.endedEarly = true;
    // Each expected text is the Spanish built-in with its placeholders filled by hand. Where two
    // strings go in together, the two-argument arg replaces both in one pass, so a "%2" inside the
    // first would not be taken for a placeholder. The thrown 42 is no std::exception and carries
    // no words, so the general text must appear.
    const std::vector<std::pair<Failure, QString>> cases = {
        {mismatches, es(failureTextHashesMismatched).arg(3).arg(mismatches.reason)},
        {endless, es(failureTextBadTimestamp).arg(endless.path, endless.serverText)},
        {notSigned, es(failureTextNotSigned).arg(es(failureTextSignatureOtherKey))},
        {Failure(FailureKind::ListKeyDamaged),
         es(failureTextNotSigned).arg(es(failureTextKeyDamaged))},
        {Failure(FailureKind::ListSignatureLost),
         es(failureTextNotSigned).arg(es(failureTextSignatureLost))},
        {Failure(FailureKind::ListReplayed), es(failureTextReplayed)},
        {tooLarge, es(failureTextListTooLarge).arg(tooLarge.address).arg(64)},
        {missing, es(failureTextGameMissing).arg(missing.path)},
        {unsafe, es(failureTextUnsafePath).arg(unsafe.path)},
        {Failure::unexpected(std::make_exception_ptr(42)), es(failureTextUnexpected)},
        {outOfMemory, es(failureTextOutOfMemory).arg(outOfMemory.path)},
        {unknown, es(failureTextUnknownFailure).arg(unknown.path)},
        {endedEarly, es(failureTextBatchEndedEarly).arg(endedEarly.path)},
    };
    for (const auto& [failure, text] : cases) {
        const std::vector<MessageBoxText> boxes = failureBoxes(failure, &spanish);
        // The size is checked first because boxes[0] is read below. The kind is printed as a
        // number to tell the cases apart.
        ASSERT_EQ(boxes.size(), 1u) << static_cast<int>(failure.kind);
        EXPECT_EQ(boxes[0].text, text);
        // The same failure is run without a language table for comparison. This catches a text
        // that is identical in both languages, which the check above would let through.
        EXPECT_NE(boxes[0].text, failureBoxes(failure, nullptr).at(0).text);
    }
}
