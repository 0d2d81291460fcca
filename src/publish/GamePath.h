#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Why a relative game path (UTF-8, '/' between folders) cannot be published, or nothing when it
// can. A published path must survive files.xml, the batch list of download.php and every client:
// valid UTF-8; no control characters (XML turns tabs and line ends in attributes into spaces);
// no '\' (clients read it as a folder separator) and no '*' (it separates the names of a batch);
// no empty, "." or ".." parts; no drive prefix such as "C:"; at most 4095 bytes; and its first
// folder must not take a name the server folder itself uses (files.xml, its signature
// files.xml.sig, download.php, the publisher's index).
std::optional<std::string> gamePathProblem(std::string_view path);

// The publisher's own file in the server folder.
inline constexpr std::string_view kIndexFileName = ".quarnel-publish-index";

}  // namespace quarnel
