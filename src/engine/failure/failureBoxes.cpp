/*
 * Turns one Failure into the text, caption and icon of its message boxes, and shows them.
 * failureBoxes switches on the failure's kind and fills a text of the player's language with the
 * facts the failure carries; the lambdas at its top hold wording that several cases share. Within
 * a kind, the fields that are set decide between the texts, so code that fills a Failure also
 * picks its box. An empty result means that nothing is shown. showFailure hands the result box by
 * box to MessageBoxes.
 */
#include "engine/failure/failureBoxes.h"

#include <curl/curl.h>

#include "engine/ports/LanguageTexts.h"
#include "engine/ports/OwnTexts.h"
#include "engine/ports/TextId.h"

namespace quarnel {

namespace {

const QString xmlErrorCaption = QStringLiteral("Error in XML file!");

}  // namespace

std::vector<MessageBoxText> failureBoxes(const Failure& f, const LanguageTexts* texts,
                                         const QString& brandedTitle) {
    const QString title = brandedTitle.isEmpty() ? defaultTitle : brandedTitle;
    // Has no built-in fallback, unlike failureText below: without texts these words are simply
    // empty, so an in-use box then holds only the blank line and the file's path.
    const auto text = [texts](int id) { return texts ? texts->text(id) : QString(); };
    const auto failureText = [texts](int id) {
        return texts ? texts->failureText(id) : builtInFailureText(0, id);
    };
    // One text is nested in another: the sentence for `why` fills the placeholder of the general
    // "not signed" text.
    const auto notSigned = [&failureText](int why) {
        return failureText(failureTextNotSigned).arg(failureText(why));
    };
    // A file that could not be opened or written: "FILE IN USE!" only where a running program
    // holds it.
    const auto fileBox = [&f, &text, &failureText]() -> MessageBoxText {
        // The placeholder keeps the message readable when the failure carries no path.
        const QString file = f.path.isEmpty() ? QStringLiteral("?") : f.path;
        if (isHeldByProgram(f.systemError)) {
            return {text(textFileInUse) + QStringLiteral("\n\n") + file, unableToDownload,
                    MessageIcon::Error};
        }
        const int id =
            isNotWritable(f.systemError) ? failureTextNotWritable : failureTextNotWritten;
        // Both values go into one arg call, which replaces the placeholders in a single pass; with
        // chained calls a "%1" or "%2" inside a file name would be taken for a placeholder.
        return {failureText(id).arg(file, systemErrorText(f.systemError)), unableToDownload,
                MessageIcon::Error};
    };
    // A request for one file that failed: a broken transfer, or an answer that was not the file.
    const auto downloadBox = [&f, &failureText]() -> MessageBoxText {
        // The bare path remains the whole text when neither branch below applies.
        QString box = f.path;
        // A write error is the transfer stopped by our own side (a failed write or a damaged
        // stream), whose notice came first: the box names the file only.
        if (f.curlCode != 0 && f.curlCode != CURLE_WRITE_ERROR) {
            box = failureText(failureTextTransferBroke).arg(f.path, f.curlText);
        } else if (f.httpStatus != 0) {
            box = failureText(failureTextNotDownloaded).arg(f.path, f.reason);
        }
        return {box, unableToDownload, MessageIcon::Error};
    };
    switch (f.kind) {
        case FailureKind::ListDownload:
            // A server that answered with an error status was reached: the player's connection
            // is not the cause.
            if (f.curlCode == 0 && f.httpStatus != 0) {
                return {{failureText(failureTextServerAnswered).arg(f.reason), unableToDownload,
                         MessageIcon::Error}};
            }
            // Without a curl error there is no curlText to show, so the failure's own reason fills
            // the text instead.
            return {{failureText(failureTextServerUnreachable)
                         .arg(f.curlCode != 0 ? f.curlText : f.reason),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::ListTooLarge:
            // The limit is shown in whole MiB, rounded down: 67108864 bytes appear as 64.
            return {{failureText(failureTextListTooLarge)
                         .arg(f.address)
                         .arg(f.limitBytes / (1024 * 1024)),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::ListKeyDamaged:
            return {{notSigned(failureTextKeyDamaged), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListSignatureLost:
            return {{notSigned(failureTextSignatureLost), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListNotSigned:
            return {{notSigned(signatureWhyText(f)), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListReplayed:
            return {{failureText(failureTextReplayed), unableToDownload, MessageIcon::Error}};
        // The fields tell three cases apart: path and serverText both set mean a bad timestamp, a
        // path alone means an unsafe path, and no path means that reason already holds the
        // complete message. The timestamp test must come first, since its failure has a path too.
        case FailureKind::ListRejected:
            // The XML parser's own words, or ours for a path that would leave the game folder or
            // an entry whose timestamp is not a finite number.
            if (!f.path.isEmpty() && !f.serverText.isEmpty()) {
                return {{failureText(failureTextBadTimestamp).arg(f.path, f.serverText),
                         xmlErrorCaption, MessageIcon::Error}};
            }
            return {{f.path.isEmpty() ? f.reason : failureText(failureTextUnsafePath).arg(f.path),
                     xmlErrorCaption, MessageIcon::Error}};
        case FailureKind::SelfDownload:
        case FailureKind::EntryDownload:
            return {downloadBox()};
        case FailureKind::FolderNotCreated:
            return {{failureText(failureTextFolderNotCreated)
                         .arg(f.path, systemErrorText(f.systemError)),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::FileUnreadable:
            return {{failureText(failureTextNotRead).arg(f.path, systemErrorText(f.systemError)),
                     title, MessageIcon::Error}};
        // The kind does not settle the wording: fileBox looks at systemError again, so even
        // FileInUse gets the "in use" text only when isHeldByProgram accepts the error.
        case FailureKind::FileNotWritten:
        case FailureKind::FileInUse:
            return {fileBox()};
        // The order of the tests matters: an answer that ended early wins over a curl error, and
        // that over a missing file. What is left shows the server's own text unchanged.
        case FailureKind::BatchDownload:
            if (f.endedEarly) {
                return {{failureText(failureTextBatchEndedEarly).arg(f.path), unableToDownload,
                         MessageIcon::Error}};
            }
            // Needs a path, because downloadBox builds its text around one; a curl error without
            // it goes on to the tests below.
            if (f.curlCode != 0 && !f.path.isEmpty()) {
                return {downloadBox()};
            }
            if (f.missingAnswer) {
                // The server lacks the file: perhaps its name differs in case only.
                return {{f.serverText + QLatin1Char('\n') + text(textCaseHint), unableToDownload,
                         MessageIcon::Error}};
            }
            return {{f.serverText, unableToDownload, MessageIcon::Error}};
        case FailureKind::SpaceShort:
            return {{failureText(failureTextSpaceShort)
                         .arg(formatBytes(f.wanted), formatBytes(f.available), f.path),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::FolderBusy:
            return {{failureText(failureTextFolderBusy).arg(f.path), title, MessageIcon::Error}};
        case FailureKind::BadAddress:
            return {{QStringLiteral("Address is not ending with \"/\"! (Did you use Skelder?)"),
                     QStringLiteral("Error"), MessageIcon::Error}};
        case FailureKind::GameMissing:
            return {{failureText(failureTextGameMissing).arg(f.path), title, MessageIcon::Error}};
        // Lack of memory is tested first, so its text wins even when a reason is set. Then a
        // non-empty reason is shown as it stands, and only without one does the path choose
        // between the two general texts.
        case FailureKind::Unexpected:
            // The exception's own message where it has one (the fixed messages of the list's
            // reading among them), else the language's words.
            if (f.outOfMemory) {
                return {
                    {failureText(failureTextOutOfMemory).arg(f.path), title, MessageIcon::Error}};
            }
            if (f.reason.isEmpty()) {
                return {{f.path.isEmpty() ? failureText(failureTextUnexpected)
                                          : failureText(failureTextUnknownFailure).arg(f.path),
                         title, MessageIcon::Error}};
            }
            return {{f.reason, title, MessageIcon::Error}};
        // Deliberately no box: showFailure then has nothing to loop over.
        case FailureKind::DigestFailed:
            return {};
        // A full disk has its own text and is tested before fileBox, which would otherwise
        // describe it as a file that could not be written.
        case FailureKind::WriteFailed:
            if (f.isDiskFull()) {
                return {{failureText(failureTextDiskFull).arg(f.path), unableToDownload,
                         MessageIcon::Error}};
            }
            return {fileBox()};
        // The decoder's error goes into the caption, not the text. An empty zstdError selects the
        // bzip2 form, so a decoderCode of -5 gives "BZ_Error: -5".
        case FailureKind::Damaged:
            return {{f.serverText,
                     f.zstdError.isEmpty() ? QStringLiteral("BZ_Error: %1").arg(f.decoderCode)
                                           : QStringLiteral("zstd: ") + f.zstdError,
                     MessageIcon::None}};
        // Here the path is the caption and the fixed phrase the text; HashMismatches below uses
        // the same phrase as its caption, since its text has the count and reason to tell.
        case FailureKind::HashMismatch:
            return {{QStringLiteral("Hashes mismatch!"), f.path, MessageIcon::Error}};
        case FailureKind::HashMismatches:
            return {{failureText(failureTextHashesMismatched).arg(f.count).arg(f.reason),
                     QStringLiteral("Hashes mismatch!"), MessageIcon::Error}};
        case FailureKind::TooLong:
            return {{f.reason, QStringLiteral("Warning"), MessageIcon::Warning}};
        case FailureKind::ExeFolderMissing:
            return {
                {QStringLiteral("Nie utworzono dla run_custom"), QString(), MessageIcon::Error}};
    }
    // Each case above returns, so this is reached only by a kind the switch does not list. With no
    // default label, compilers can warn when a new FailureKind is left out.
    return {};
}

void showFailure(const Failure& failure, MessageBoxes& boxes, const LanguageTexts* texts,
                 const QString& title) {
    // An empty title may be passed on as it is, since failureBoxes replaces it with defaultTitle.
    for (const MessageBoxText& box : failureBoxes(failure, texts, title)) {
        boxes.show(box.text, box.caption, box.icon);
    }
}

}  // namespace quarnel
