/*
 * Builds failure values and turns them into one line of English text. The makers fill in the
 * fields that describeFailure later reads, so the two must agree on which field carries the cause
 * for a kind. The errno helpers sort system errors into held by a program, not writable and the
 * rest, which picks the wording for files. A failure may carry the one that stopped it, and its
 * text is then made by recursion.
 */
#include "engine/failure/Failure.h"

#include <curl/curl.h>
#include <QDateTime>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/ports/OwnTexts.h"
#include "signing/ManifestSignature.h"

namespace quarnel {

// Rests on the order of the enum: FileUnreadable is the first notice, so a new kind must be added
// on the side of it where it belongs.
bool Failure::isNotice() const {
    return kind >= FailureKind::FileUnreadable;
}

// Leaves `kind` and `curlText` as they are. The copy of `stop` is what describeFailure shows, as
// it looks at `stoppedBy` before libcurl's words.
void Failure::stopHere(const Failure& stop, const QString& entryPath) {
    curlCode = CURLE_WRITE_ERROR;
    path = stop.path.isEmpty() ? entryPath : stop.path;
    systemError = stop.systemError;
    stoppedBy = std::make_shared<const Failure>(stop);
}

// Without a handle there is no transfer to ask for a result, so the code and its text are both set
// here from the same constant.
Failure Failure::noTransferHandle(FailureKind kind, const QString& path) {
    Failure failure{kind};
    failure.path = path;
    failure.curlCode = CURLE_FAILED_INIT;
    failure.curlText = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
    return failure;
}

Failure Failure::unexpected(const std::exception_ptr& error) {
    Failure failure{FailureKind::Unexpected};
    try {
        // Rethrowing a null pointer is undefined, so a null `error` skips it and leaves `reason`
        // empty, like an exception without a message.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        failure.reason = QString::fromUtf8(e.what());
    } catch (...) {  // no words of its own: the box gives the language's
    }
    return failure;
}

// A used-up quota (EDQUOT) counts as full too. The same errno under another kind, such as
// FileNotWritten, gives false.
bool Failure::isDiskFull() const {
    return kind == FailureKind::WriteFailed && (systemError == ENOSPC || systemError == EDQUOT);
}

QString systemErrorText(int error) {
    // strerror's buffer may be reused by a later call, so its text is copied into the QString at
    // once. The words follow the locale, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isHeldByProgram(int error) {
    return error == ETXTBSY || error == EBUSY || error == EWOULDBLOCK;
}

bool isNotWritable(int error) {
    return error == EACCES || error == EROFS || error == EPERM;
}

// Valid, Mismatch and a number outside the enum all end at the mismatch text, so the caller gets a
// text in every case.
int signatureWhyText(const Failure& f) {
    switch (static_cast<SignatureCheck>(f.signatureCheck)) {
        case SignatureCheck::Missing:
            return failureTextSignatureMissing;
        case SignatureCheck::Malformed:
            return failureTextSignatureMalformed;
        case SignatureCheck::OtherKey:
            return failureTextSignatureOtherKey;
        case SignatureCheck::Valid:
        case SignatureCheck::Mismatch:
            break;
    }
    return failureTextSignatureMismatch;
}

QString timestampText(double days) {
    const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // A day has 86400000 ms: 1.5 days give 129600000 ms, shown as "1899-12-31 12:00 UTC". Rounding
    // keeps a fraction just below a full minute from showing the minute before.
    const double ms = std::round(days * 86400000.0);
    // Keeps the cast to qint64 defined: NaN, infinity and anything beyond 1e17 ms (about 1.16
    // billion days) are printed as the plain number of days.
    if (!std::isfinite(ms) || std::fabs(ms) > 1e17) {
        return QString::number(days, 'f', 6);
    }
    return origin.addMSecs(static_cast<qint64>(ms)).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
           QStringLiteral(" UTC");
}

namespace {

// The line of a file that could not be opened or written.
QString fileLine(const Failure& f) {
    const QString file = f.path.isEmpty() ? QStringLiteral("a received file") : f.path;
    const QString why = systemErrorText(f.systemError);
    if (isHeldByProgram(f.systemError)) {
        // Both values go in with one arg call, so a "%2" inside a file name is not taken for a
        // placeholder.
        return QStringLiteral("%1 is in use by a running program: %2").arg(file, why);
    }
    const int id = isNotWritable(f.systemError) ? failureTextNotWritable : failureTextNotWritten;
    return builtInFailureText(0, id).arg(file, why);
}

}  // namespace

QString describeFailure(const Failure& f) {
    // "ADDRESS: WHY" where there is an address; libcurl's words where libcurl failed.
    const auto atAddress = [&f](const QString& why) {
        return f.address.isEmpty() ? why : QStringLiteral("%1: %2").arg(f.address, why);
    };
    const QString stop = f.stoppedBy ? describeFailure(*f.stoppedBy) : QString();
    // The order matters: after stopHere, `curlCode` is set as well, and testing it first would
    // hide the real cause. `reason` is left for failures without a stop or a libcurl code, such as
    // an HTTP error.
    const QString why = f.stoppedBy ? stop : f.curlCode != 0 ? f.curlText : f.reason;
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
            QString detail = atAddress(builtInFailureText(0, signatureWhyText(f)));
            // The status is added only for error answers: a 404 for the signature appends " (HTTP
            // 404)", a 200 appends nothing.
            if (f.httpStatus >= 400) {
                detail += QStringLiteral(" (HTTP %1)").arg(f.httpStatus);
            }
            return detail;
        }
        case FailureKind::ListReplayed:
            return QStringLiteral(
                       "%1 is signed but older (newest timestamp %2) than the list already "
                       "applied (stored stamp %3 in data.dat); refused as a replay")
                .arg(f.address, timestampText(f.newest), timestampText(f.stored));
        case FailureKind::ListRejected:
            return QStringLiteral("the update list %1 was rejected").arg(f.address);
        case FailureKind::FolderNotCreated:
            return builtInFailureText(0, failureTextFolderNotCreated)
                .arg(f.path, systemErrorText(f.systemError));
        case FailureKind::EntryDownload:
            // Tests for null, not for empty: a server text that was set but holds no characters
            // still counts as an answer.
            if (f.curlCode == 0 && !f.serverText.isNull()) {
                return QStringLiteral("%1 answered: %2").arg(f.address, f.serverText);
            }
            if (f.endedEarly) {
                return atAddress(
                    QStringLiteral("the answer ended before %1 was complete").arg(f.path));
            }
            return atAddress(why);
        case FailureKind::BatchDownload:
            if (f.endedEarly) {
                return atAddress(builtInFailureText(0, failureTextBatchEndedEarly).arg(f.path));
            }
            // `why` does not fit here, because it falls back to `reason`, while a batch keeps the
            // server's words in `serverText`.
            return atAddress(f.stoppedBy ? stop : f.curlCode != 0 ? f.curlText : f.serverText);
        case FailureKind::SpaceShort:
            return builtInFailureText(0, failureTextSpaceShort)
                .arg(formatBytes(f.wanted), formatBytes(f.available), f.path);
        case FailureKind::FolderBusy:
            return builtInFailureText(0, failureTextFolderBusy).arg(f.path);
        case FailureKind::BadAddress:
            return QStringLiteral("%1: the address does not end with \"/\"").arg(f.address);
        case FailureKind::GameMissing:
            return builtInFailureText(0, failureTextGameMissing).arg(f.path);
        case FailureKind::Unexpected:
            // Comes before the test of `reason`, so running out of memory gets its own text even
            // when the exception had a message.
            if (f.outOfMemory) {
                return builtInFailureText(0, failureTextOutOfMemory).arg(f.path);
            }
            if (f.reason.isEmpty()) {
                return f.path.isEmpty()
                           ? builtInFailureText(0, failureTextUnexpected)
                           : builtInFailureText(0, failureTextUnknownFailure).arg(f.path);
            }
            return f.reason;
        case FailureKind::TooLong:
            return f.reason;
        case FailureKind::FileUnreadable:
            return builtInFailureText(0, failureTextNotRead)
                .arg(f.path, systemErrorText(f.systemError));
        case FailureKind::FileNotWritten:
        case FailureKind::FileInUse:
        case FailureKind::WriteFailed:
            return fileLine(f);
        case FailureKind::Damaged:
            // Which decoder failed is told by `zstdError` alone; when it is empty, `decoderCode`
            // is read as a bzip2 code.
            if (!f.zstdError.isEmpty()) {
                return QStringLiteral("the data could not be decompressed (zstd: %1)")
                    .arg(f.zstdError);
            }
            return QStringLiteral("the data could not be decompressed (BZ_Error: %1)")
                .arg(f.decoderCode);
        case FailureKind::HashMismatch:
            return QStringLiteral("%1 does not match its digest").arg(f.path);
        case FailureKind::HashMismatches:
            // The paths in `reason` are filled in last, so percent signs in them are not replaced.
            return builtInFailureText(0, failureTextHashesMismatched).arg(f.count).arg(f.reason);
        case FailureKind::DigestFailed:
            return QStringLiteral("the digest of %1 failed").arg(f.path);
        case FailureKind::ExeFolderMissing:
            return QStringLiteral("the game executable's folder could not be created");
    }
    // Reached only by a value outside the enum, as each kind returns above. Without a default
    // case, compilers can warn when a new kind has no line.
    return f.reason;
}

}  // namespace quarnel
