#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/PublishOptions.h"
#include "publish/Publisher.h"
#include "publish/rerun/RunRecord.h"

namespace quarnel {

// Where the record of the last finished run is kept: SERVER_DIR.publish-state beside the server
// folder (like the history folder), never inside it, where it would be served and its content,
// which holds inode numbers and times, would differ from one copy of the folder to the next.
std::filesystem::path runRecordFile(const std::filesystem::path& serverDir);

// Whether the record may be kept at runRecordFile: not when that names or lies in the game or
// history folder, or names the launcher or a key file (never overwritten, never removed).
bool recordFits(const PublishOptions& options, const std::filesystem::path& serverDir,
                const std::filesystem::path& gameDir, const std::filesystem::path& historyDir);

// Everything besides the game's files that decides what a run writes, as one string to compare:
// this program's own stamp (another build may write otherwise), the three folders, the patch
// settings, --critical and --once, --unsigned, the launcher and each key file with their
// stamps, and the mirrors (--mirror, --no-mirrors).
std::string runSettings(const PublishOptions& options, const std::filesystem::path& gameDir,
                        const std::filesystem::path& serverDir,
                        const std::filesystem::path& historyDir);

// Republishing when nothing changed since the last run, decided by stat() alone: the record of
// that run (runRecordFile) must read, hold `settings`, find every output it stamped as it
// left it (RunOutputs) and every game file as it found it (gameMatchesRecord, on `threads`
// threads). Then nothing is written, the notes that run gave about the game folder are given
// again and its summary is returned (every file reused); otherwise nothing, and the caller
// publishes as usual. Only for a run that writes (not a dry run, not --rehash).
std::optional<PublishSummary> republishUnchanged(const std::filesystem::path& serverDir,
                                                 const std::filesystem::path& gameDir,
                                                 const std::string& settings, unsigned threads,
                                                 PublishReporter& reporter);

// Removes the record before a run writes anything, so that a run killed part way leaves none.
// Throws PublishError when it cannot.
void forgetRun(const std::filesystem::path& serverDir);

// Saves `record` (its settings, notes, figures and game files filled in) with the stamps of the
// outputs as this run left them; `topLevel` are the game paths at the top of the game folder.
// Saves nothing when the stamps do not settle (RunOutputs) or the file cannot be written (the
// record only saves time: the next run then publishes as usual).
void saveRun(const std::filesystem::path& serverDir, const std::filesystem::path& historyDir,
             const std::vector<std::string>& topLevel, RunRecord record);

}  // namespace quarnel
