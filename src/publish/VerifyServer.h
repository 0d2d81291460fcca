#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quarnel {

// What --verify found in a server folder.
struct VerifyReport {
    size_t entries = 0;                 // entries of files.xml checked (the launcher's included)
    std::vector<std::string> problems;  // one line each: "PATH: what is wrong"; empty when sound
};

// Checks a server folder as players would meet it: files.xml must be readable; for each of its
// entries the path must stay inside the folder and PATH.bz2 must exist, have the listed size and
// be one whole bzip2 stream whose content has the listed MD5 digest, and an entry that names a
// pack must find its .bz2's bytes there (packPlaceProblem); where the list announces
// content-named copies, a file fetched whole must have one with its .bz2's bytes. When
// files.xml.sig is present, each of its lines must verify the exact bytes of files.xml with the key
// it names; a mirror list the root names must be there, and signed (and verify) where files.xml
// is. The patches and their list are checked by verifyPatches. The entries are checked on
// `threads` threads of a worker pool (0: one per processor); the problems are reported in the order
// of files.xml whatever the number of threads. Reads only. Throws PublishError when the folder
// itself cannot be read.
VerifyReport verifyServer(const std::filesystem::path& serverDir, unsigned threads = 0);

}  // namespace quarnel
