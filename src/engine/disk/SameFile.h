#pragma once

#include <string>

namespace quarnel {

class GameDirectory;

// Whether the paths `a` and `b` of the game folder ('/' between folders) name one and the same
// file, as the folder's file system resolves them: on a file system that ignores case (exFAT,
// FAT, SMB shares, ext4 with casefold) "Textures/t1.png" and "textures/t1.png" are one file.
// True when both exist and have the same device and inode, or (for file systems that give each
// name its own inode number, as FUSE ones do) when each part of both resolves to the same name
// stored in its folder. False when either is missing.
bool sameFileOnDisk(const GameDirectory& folder, const std::string& a, const std::string& b);

}  // namespace quarnel
