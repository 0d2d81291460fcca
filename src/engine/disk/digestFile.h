#pragma once

#include <QString>
#include <string>

#include "engine/manifest/File.h"
#include "engine/ports/ShowMessage.h"

namespace quarnel {

class GameDirectory;

// The MD5 of everything that can be read from `fd`, in 64 KiB blocks. A failed read ends the input
// as if the file ended there. False when the digest itself failed.
bool digestDescriptor(int fd, Md5Digest& out);

// The MD5 of the file at `path`. When it cannot be opened: a message box with the path as text
// and the error code as caption (no icon), then false.
bool digestFile(const QString& path, Md5Digest& out, const ShowMessage& show);

// The same for the manifest path `rel` inside the game folder (`shown` is the path as the
// message names it).
bool digestFile(const GameDirectory& folder, const std::string& rel, const QString& shown,
                Md5Digest& out, const ShowMessage& show);

}  // namespace quarnel
