#include "engine/failure/Failure.h"

#include <cerrno>
#include <cstring>

#include "engine/ports/OwnTexts.h"

namespace quarnel {

bool Failure::isNotice() const {
    return kind >= FailureKind::FileUnreadable;
}

bool Failure::isDiskFull() const {
    return kind == FailureKind::WriteFailed && (systemError == ENOSPC || systemError == EDQUOT);
}

QString describeFailure(const Failure& f) {
    // "ADDRESS: WHY" where there is an address; libcurl's words where libcurl failed.
    const auto atAddress = [&f](const QString& why) {
        return f.address.isEmpty() ? why : QStringLiteral("%1: %2").arg(f.address, why);
    };
    const QString why = f.curlCode != 0 ? f.curlText : f.reason;
    switch (f.kind) {
        case FailureKind::ListDownload:
        case FailureKind::ListSignatureLost:
        case FailureKind::SelfDownload:
            return atAddress(why);
        case FailureKind::ListTooLarge:
            return QStringLiteral("%1 is larger than %2 MiB and was refused")
                .arg(f.address)
                .arg(f.limitBytes / (1024 * 1024));
        case FailureKind::ListKeyDamaged:
            return QStringLiteral(
                "the launcher's public key is damaged; every update list is refused");
        case FailureKind::ListNotSigned: {
            QString detail = atAddress(f.reason);
            if (f.httpStatus >= 400) {
                detail += QStringLiteral(" (HTTP %1)").arg(f.httpStatus);
            }
            return detail;
        }
        case FailureKind::ListReplayed:
            return QStringLiteral(
                       "%1 is signed but older (newest timestamp %2) than the list already "
                       "applied (stored stamp %3 in data.dat); refused as a replay")
                .arg(f.address)
                .arg(f.newest, 0, 'f', 6)
                .arg(f.stored, 0, 'f', 6);
        case FailureKind::ListRejected:
            return QStringLiteral("the update list %1 was rejected").arg(f.address);
        case FailureKind::FolderNotCreated:
            return QStringLiteral("the folder %1 could not be created: %2")
                .arg(f.path, QString::fromLocal8Bit(std::strerror(f.systemError)));
        case FailureKind::EntryDownload:
            if (f.curlCode == 0 && !f.serverText.isNull()) {
                return QStringLiteral("%1 answered: %2").arg(f.address, f.serverText);
            }
            return atAddress(why);
        case FailureKind::BatchDownload:
            return atAddress(f.serverText);
        case FailureKind::SpaceShort:
            return builtInFailureText(0, failureTextSpaceShort)
                .arg(formatBytes(f.wanted), formatBytes(f.available), f.path);
        case FailureKind::FolderBusy:
            return builtInFailureText(0, failureTextFolderBusy).arg(f.path);
        case FailureKind::Unexpected:
        case FailureKind::TooLong:
            return f.reason;
        case FailureKind::FileUnreadable:
        case FailureKind::FileNotWritten:
            return QStringLiteral("%1: %2").arg(
                f.path, QString::fromLocal8Bit(std::strerror(f.systemError)));
        case FailureKind::FileInUse:
            return QStringLiteral("a file of the game is in use: %1")
                .arg(QString::fromLocal8Bit(std::strerror(f.systemError)));
        case FailureKind::WriteFailed:
            if (!f.path.isEmpty()) {
                return QStringLiteral("the received file %1 could not be written: %2")
                    .arg(f.path, QString::fromLocal8Bit(std::strerror(f.systemError)));
            }
            return QStringLiteral("a received file could not be written: %1")
                .arg(QString::fromLocal8Bit(std::strerror(f.systemError)));
        case FailureKind::Damaged:
            return QStringLiteral("the data could not be decompressed (BZ_Error: %1)")
                .arg(f.decoderCode);
        case FailureKind::HashMismatch:
            return QStringLiteral("%1 does not match its digest").arg(f.path);
        case FailureKind::DigestFailed:
            return QStringLiteral("the digest of %1 failed").arg(f.path);
        case FailureKind::ExeFolderMissing:
            return QStringLiteral("the game executable's folder could not be created");
    }
    return f.reason;
}

}  // namespace quarnel
