#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

namespace quarnel {

// The patch part of --verify: patches.xml (when present) must read; each of its patches must
// be for a path of files.xml (`list`, read) and to its listed digest, and its file must exist
// at its plain relative address with the listed size and be one whole zstd frame declaring the
// entry's length. The patch folder holds no file the list does not name. patches.xml.sig, when
// present, must verify patches.xml with each key it names; a signed files.xml with patches.xml
// but no patches.xml.sig is a problem too (launchers that carry the key ignore its patches).
// Problems are added as "NAME: what is wrong" lines.
void verifyPatches(const std::filesystem::path& serverDir, const pugi::xml_document& list,
                   std::vector<std::string>& problems);

}  // namespace quarnel
