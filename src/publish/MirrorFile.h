#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "signing/SigningKey.h"

namespace quarnel {

// mirrors.txt beside files.xml: the base addresses of copies of the server folder, one a line,
// which launchers add to their own mirrors once the list is verified; with signing keys also
// mirrors.txt.sig (one signature line per key, as files.xml.sig), without them none.
class MirrorFile {
  public:
    // The text the publish leaves in `serverDir`: `mirrors` one a line when given (for a
    // channel, each with "channels/NAME/" added, the channel's folder on that mirror); with
    // none, the list in place (nothing when there is none, or with `remove`).
    static std::optional<std::string> text(const std::filesystem::path& serverDir,
                                           const std::vector<std::string>& mirrors,
                                           const std::string& channel, bool remove);
    // Writes `text` (and its signature with `keys`, else removes any) before the list that
    // names it, or removes both when there is no text. Throws PublishError.
    static void write(const std::filesystem::path& serverDir,
                      const std::optional<std::string>& text, const std::vector<SigningKey>& keys);
};

}  // namespace quarnel
