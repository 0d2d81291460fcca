/*
 * Lets a publish run end early when stat() shows that nothing moved since the last one.
 * runSettings folds the options into one string, and republishUnchanged compares it with the saved
 * record before it looks at outputs and game files. When that gives nothing, the caller publishes
 * in full: forgetRun before the first write, saveRun after the last one. recordFits decides
 * beforehand whether the record's place beside the server folder may be used at all.
 */
#include "publish/rerun/UnchangedRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/UniqueFd.h"
#include "publish/AtomicFile.h"
#include "publish/PathInside.h"
#include "publish/PublishError.h"
#include "publish/rerun/GameMatch.h"
#include "publish/rerun/RunOutputs.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// The length in front keeps neighbouring texts apart: "a", "bc" becomes "1:a2:bc" while "ab", "c"
// becomes "2:ab1:c". Without it both would read "abc" and different settings could compare equal.
void addText(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Adds the path, a sign for present or absent, and the raw stamp, zeros when absent. FileStamp is
// seven 8-byte fields without padding, so equal stamps give equal bytes.
void addStamp(std::string& out, const fs::path& file) {
    const std::optional<FileStamp> stamp = stampOfPath(file.c_str());
    addText(out, file.string());
    const FileStamp bytes = stamp.value_or(FileStamp{});
    out += stamp ? '+' : '-';
    out.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const fs::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        // A read error, or a file that became shorter than fstat() said, counts as unreadable; the
        // caller then publishes in full.
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace

// `serverDir` must not end in a slash: "/srv/game" gives "/srv/game.publish-state", but
// "/srv/game/" would give "/srv/game/.publish-state", inside the served folder.
fs::path runRecordFile(const fs::path& serverDir) {
    return serverDir.parent_path() / (serverDir.filename().string() + ".publish-state");
}

bool recordFits(const PublishOptions& options, const fs::path& serverDir, const fs::path& gameDir,
                const fs::path& historyDir) {
    if (!options.channel.empty()) {
        return false;  // beside a channel's folder is inside SERVER_DIR/channels/, which is served
    }
    const fs::path record = runRecordFile(serverDir);
    // Checked in both directions, so that neither path may hold the other.
    if (isInside(record, gameDir) || isInside(gameDir, record) ||
        (!historyDir.empty() && (isInside(record, historyDir) || isInside(historyDir, record)))) {
        return false;
    }
    std::vector<fs::path> given(options.sign.begin(), options.sign.end());
    if (options.self) {
        given.push_back(*options.self);
    }
    if (options.passphraseFile) {
        given.push_back(*options.passphraseFile);
    }
    std::error_code ec;
    for (const auto& file : given) {
        // Links and ".." are resolved in the given path only, so `serverDir` must already be in
        // canonical form for the two to compare equal.
        if (fs::weakly_canonical(fs::absolute(file), ec) == record) {
            return false;
        }
    }
    return true;
}

// The string is only compared, not parsed back, so the order of the parts is free but must stay
// the same between runs. An option that changes what a run writes has to be added here, or a run
// with a new value for it would be taken for unchanged.
std::string runSettings(const PublishOptions& options, const fs::path& gameDir,
                        const fs::path& serverDir, const fs::path& historyDir) {
    std::string out;
    addStamp(out, "/proc/self/exe");
    addText(out, gameDir.string());
    addText(out, serverDir.string());
    addText(out, historyDir.string());
    // The zstd level and window count only while zstd is on, so changing them with it off still
    // matches the record.
    addText(out, std::to_string(options.patchHistory) + " " + std::to_string(options.patchLevel) +
                     (options.allowUnsigned ? " unsigned" : "") +
                     (options.followLinks ? " follow-links" : "") +
                     (options.packs ? " packs" : "") +
                     (options.zstd ? " zstd " + std::to_string(options.zstdLevel) + " " +
                                         std::to_string(options.zstdLong)
                                   : std::string()));
    addText(out, options.label);
    addText(out, options.channel);
    for (const auto* patterns : {&options.critical, &options.once}) {
        out += '[';
        for (const auto& pattern : *patterns) {
            addText(out, pattern);
        }
        out += ']';
    }
    if (options.self) {
        addStamp(out, fs::absolute(*options.self));
    }
    // The word tells a notes stamp from the launcher's above: without it, giving one file as the
    // launcher alone or as the notes alone would produce the same string.
    out += options.notes ? "notes" : "";
    if (options.notes) {
        addStamp(out, fs::absolute(*options.notes));
    }
    out += '[';
    // Keys are added in the order given, so the same keys in another order count as a change.
    for (const auto& key : options.sign) {
        addStamp(out, fs::absolute(key));
    }
    out += ']';
    out += options.noMirrors ? "no-mirrors[" : "mirrors[";
    for (const auto& mirror : options.mirrors) {
        addText(out, mirror);
    }
    out += ']';
    return out;
}

std::optional<PublishSummary> republishUnchanged(const fs::path& serverDir, const fs::path& gameDir,
                                                 const std::string& settings, unsigned threads,
                                                 PublishReporter& reporter) {
    const std::optional<std::string> bytes = readWhole(runRecordFile(serverDir));
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<RunRecord> record = RunRecord::parse(*bytes);
    // Runs from cheap to costly and stops at the first mismatch: a string comparison, a stat() per
    // output, then the walk through the whole game folder.
    if (!record || record->settings != settings || !outputsUnchanged(record->outputs) ||
        !gameMatchesRecord(gameDir, *record, threads)) {
        return std::nullopt;
    }
    // Notes are given only after every check has passed, so a run that falls back to full
    // publishing does not report them from here first.
    for (const auto& note : record->notes) {
        reporter.note(note);
    }
    PublishSummary summary;
    summary.files = record->files;
    summary.reused = record->files;
    summary.sourceBytes = record->sourceBytes;
    summary.compressedBytes = record->compressedBytes;
    summary.patchesReused = record->patches;
    summary.patchBytes = record->patchBytes;
    return summary;
}

void forgetRun(const fs::path& serverDir) {
    std::error_code ec;
    // remove() returns false without an error when there is no record, which is fine. A real error
    // must stop the run, since the old record would otherwise outlive the writes that follow.
    if (!fs::remove(runRecordFile(serverDir), ec) && ec) {
        throw PublishError("cannot remove " + (runRecordFile(serverDir)).string() + ": " +
                           ec.message());
    }
}

void saveRun(const fs::path& serverDir, const fs::path& historyDir,
             const std::vector<std::string>& topLevel, RunRecord record) {
    // Must come after the run's last write to the server and history folders, or the stamps would
    // be out of date at once. Writing the record itself does not disturb them, as it lies beside
    // the server folder.
    std::optional<std::vector<RecordedOutput>> outputs =
        settledOutputs(serverDir, historyDir, topLevel);
    if (!outputs) {
        return;
    }
    record.outputs = std::move(*outputs);
    try {
        writeFileAtomically(runRecordFile(serverDir), record.serialize());
    } catch (const std::exception&) {
        // A folder the operator may not write beside the server folder: no record, no harm.
    }
}

}  // namespace quarnel
