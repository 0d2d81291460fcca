#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/rerun/RunRecord.h"

namespace quarnel {

// The stamps of what a run leaves for readers: the server folder itself (a file written, renamed
// or removed there moves its times), its lists and files
// (files.xml, files.xml.gz, files.xml.sig, patches.xml, patches.xml.sig, download.php, the
// index; absent ones as absent), the .bz2 of each file at the top of the game (`topLevel`: their
// game paths) and every folder below it (a .bz2 written, renamed or removed there moves its
// folder's times); with `historyDir` (empty: none) that folder, its files and its folders.
std::vector<RecordedOutput> collectOutputs(const std::filesystem::path& serverDir,
                                           const std::filesystem::path& historyDir,
                                           const std::vector<std::string>& topLevel);

// collectOutputs for a record about to be saved. A stamp whose change time is not older than
// the clock when it was taken could still be shared by a later change in the same clock tick,
// so then it waits for the clock to move on (a tick, a few milliseconds; a second on a file
// system that keeps whole seconds) and takes the stamps again. Nothing when a change time lies
// further ahead (a clock set back): no record then.
std::optional<std::vector<RecordedOutput>> settledOutputs(const std::filesystem::path& serverDir,
                                                          const std::filesystem::path& historyDir,
                                                          const std::vector<std::string>& topLevel);

// Whether every output still has its recorded stamp (or is still absent).
bool outputsUnchanged(const std::vector<RecordedOutput>& outputs);

}  // namespace quarnel
