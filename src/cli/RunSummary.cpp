/*
 * Turns a job's counters and its duration into one line of text, which the caller prints.
 */
#include "cli/RunSummary.h"

namespace quarnel {

QString runSummary(const JobSummary& summary, std::chrono::steady_clock::duration taken) {
    const double seconds = std::chrono::duration<double>(taken).count();
    // What patches spared is named only in runs that used one.
    const QString patches = summary.patched == 0
                                ? QString()
                                : QStringLiteral("%1 patched, %2 bytes saved by patches, ")
                                      .arg(summary.patched)
                                      .arg(summary.patchSaved);
    // The texts for %6 and %7 go in together: without patches %6 becomes empty and the time
    // follows "received, " directly. 1234 ms is written as "1.2".
    return QStringLiteral(
               "Summary: %1 files checked, %2 to fetch, %3 fetched, %4 failed, %5 bytes "
               "received, %6%7 s")
        .arg(summary.checked)
        .arg(summary.toFetch)
        .arg(summary.fetched)
        .arg(summary.failed)
        .arg(summary.bytes)
        .arg(patches, QString::number(seconds, 'f', 1));
}

}  // namespace quarnel
