#pragma once

#include <QString>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/manifest/File.h"

namespace quarnel {

class GameDirectory;

// The MD5 of everything that can be read from `fd`, in 64 KiB blocks. A failed read ends the input
// as if the file ended there. False when the digest itself failed.
bool digestDescriptor(int fd, Md5Digest& out);

// The MD5 of the file at `path`; FileUnreadable (the path, the system error) when it cannot be
// opened, DigestFailed when the digest itself failed.
Outcome<Md5Digest> digestFile(const QString& path);

// The same for the manifest path `rel` inside the game folder (`shown` is the path as the
// failure names it).
Outcome<Md5Digest> digestFile(const GameDirectory& folder, const std::string& rel,
                              const QString& shown);

}  // namespace quarnel
