#include "engine/failure/failureBoxes.h"

#include "engine/ports/LanguageTexts.h"
#include "engine/ports/OwnTexts.h"
#include "engine/ports/TextId.h"

namespace quarnel {

namespace {

const QString xmlErrorCaption = QStringLiteral("Error in XML file!");

}  // namespace

QString notSignedText(const QString& reason) {
    return QStringLiteral(
               "The update list is not signed by the game's key (%1). Nothing was "
               "updated.")
        .arg(reason);
}

QString replayedText() {
    return QStringLiteral(
        "The update list is older than the one this game already has; it was "
        "refused as a replayed list. Nothing was updated.");
}

std::vector<MessageBoxText> failureBoxes(const Failure& f, const LanguageTexts* texts) {
    const auto text = [texts](int id) { return texts ? texts->text(id) : QString(); };
    const auto failureText = [texts](int id) {
        return texts ? texts->failureText(id) : builtInFailureText(0, id);
    };
    const QString error = QString::number(f.systemError);
    switch (f.kind) {
        case FailureKind::ListDownload:
            // The box keeps its empty text.
            return {{QString(), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListTooLarge:
            return {{describeFailure(f), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListKeyDamaged:
            return {{notSignedText(QStringLiteral("the launcher's own key is damaged")),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::ListSignatureLost:
            return {{notSignedText(QStringLiteral("its signature could not be downloaded")),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::ListNotSigned:
            return {{notSignedText(f.reason), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListReplayed:
            return {{replayedText(), unableToDownload, MessageIcon::Error}};
        case FailureKind::ListRejected:
            return {{f.reason, xmlErrorCaption, MessageIcon::Error}};
        case FailureKind::SelfDownload:
        case FailureKind::EntryDownload:
            return {{f.path, unableToDownload, MessageIcon::Error}};
        case FailureKind::FolderNotCreated:
        case FailureKind::FileUnreadable:
        case FailureKind::FileNotWritten:
            return {{f.path, error, MessageIcon::None}};
        case FailureKind::BatchDownload:
            return {{f.serverText + QLatin1Char('\n') + text(textCaseHint), unableToDownload,
                     MessageIcon::Error}};
        case FailureKind::SpaceShort:
            return {{failureText(failureTextSpaceShort)
                         .arg(formatBytes(f.wanted), formatBytes(f.available), f.path),
                     unableToDownload, MessageIcon::Error}};
        case FailureKind::FolderBusy:
            return {{failureText(failureTextFolderBusy).arg(f.path), applicationTitle,
                     MessageIcon::Error}};
        case FailureKind::Unexpected:
            return {{f.reason, applicationTitle, MessageIcon::Error}};
        case FailureKind::DigestFailed:
            return {};
        case FailureKind::FileInUse:
            return {{text(textFileInUse), error, MessageIcon::Error}};
        case FailureKind::WriteFailed:
            if (f.isDiskFull()) {
                return {{failureText(failureTextDiskFull).arg(f.path), unableToDownload,
                         MessageIcon::Error}};
            }
            return {{QStringLiteral("n = %1, sizeof(buffer) - strm.avail_out = %2")
                         .arg(static_cast<qint64>(f.written))
                         .arg(static_cast<qint64>(f.wanted)),
                     error, MessageIcon::Error}};
        case FailureKind::Damaged:
            return {{f.serverText, QStringLiteral("BZ_Error: %1").arg(f.decoderCode),
                     MessageIcon::None}};
        case FailureKind::HashMismatch:
            return {{QStringLiteral("Hashes mismatch!"), f.path, MessageIcon::Error}};
        case FailureKind::TooLong:
            return {{f.reason, QStringLiteral("Warning"), MessageIcon::Warning}};
        case FailureKind::ExeFolderMissing:
            return {
                {QStringLiteral("Nie utworzono dla run_custom"), QString(), MessageIcon::Error}};
    }
    return {};
}

void showFailure(const Failure& failure, MessageBoxes& boxes, const LanguageTexts* texts) {
    for (const MessageBoxText& box : failureBoxes(failure, texts)) {
        boxes.show(box.text, box.caption, box.icon);
    }
}

}  // namespace quarnel
