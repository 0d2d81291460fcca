#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publish/Publisher.h"
#include "signing/SigningKey.h"

namespace quarnel {

// The history folder of a server folder: options.history, or SERVER_DIR.history beside it.
std::filesystem::path historyFolderOf(const PublishOptions& options);

// `--list-versions SERVER_DIR`: the kept releases, oldest first, one line each
// ("3  2027-01-03 14:20:05  1.4.2  (restores 1)", "current" on the one files.xml holds; a
// release whose list or content the history does not keep says it cannot be published again),
// then a line saying that releases published before releases were recorded cannot be restored.
std::string listVersions(const PublishOptions& options);

// `--rollback LABEL|NUMBER SERVER_DIR`: publishes a kept release again. Its files are taken from
// the history (hard links, or copies where links are refused, in a folder beside the history
// that is removed afterwards) and published as any game folder is, with the release's critical
// and once entries, its launcher and its label (unless options.label names another): content
// that differs from what the server folder holds gets timestamps above every earlier one, so
// that clients which trust timestamps fetch it, and patches from the versions the history keeps.
// Signed with `signingKeys` as any publish (a signed folder needs them). Throws PublishError
// when the release is not kept or its content is not (files over 1 GiB are not kept).
PublishSummary rollback(const PublishOptions& options, PublishReporter& reporter,
                        const std::vector<SigningKey>& signingKeys);

}  // namespace quarnel
