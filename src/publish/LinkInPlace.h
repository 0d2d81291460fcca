#pragma once

#include <filesystem>

namespace quarnel {

// Makes `target` a hard link to `shared`: linked under a temporary name beside `target` (a name
// of the form every temporary file of a run has, NAME.XXXXXX, made free for it), then renamed
// over whatever is there, so a web server never finds the name missing or half made; a run
// killed here leaves at most that name behind, as it would while writing. False (nothing left
// behind) where the file system refuses hard links or the link fails.
bool linkInPlace(const std::filesystem::path& shared, const std::filesystem::path& target);

}  // namespace quarnel
