#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace quarnel {

// Reads the whole regular file `fd` into `out` with one read where the kernel allows it; the
// buffer asks for huge pages when it is large. False when it is not a regular file, is longer
// than `maxBytes`, or a read fails or comes short (`out` is then unspecified).
bool readWholeFile(int fd, std::string& out, off_t maxBytes);

// Writes `parts` back to back to "<target>.part", then renames it over `target`: a reader sees
// the old file or the whole new one. False when that fails (the temporary file is then removed
// and the old file, if any, stays). Links are not followed at either name's last part.
[[nodiscard]] bool replaceWholeFile(const std::string& target,
                                    std::initializer_list<std::string_view> parts);

// Removes `target` and the temporary file replaceWholeFile may have left beside it; nothing to
// remove is no error.
void removeWholeFile(const std::string& target);
// Removes only the temporary file a run killed inside replaceWholeFile left beside `target`.
void removeLeftoverPart(const std::string& target);

}  // namespace quarnel
