#pragma once

#include <cstdint>

namespace quarnel::manifest {

// The names of files.xml, shared by the publisher's writer and the engine's reader.
//
//   <files newest="..." label="..." channel="..." notes="MD5" released="YYYY-MM-DD"
//          objects="objects/" mirrors="mirrors.txt">
//     <self path="..." size="..." hash="..." length="..."/>
//     <critical path="..." size="..." hash="..." timestamp="..." once="once" length="..."/>
//     <normal path="..." size="..." hash="..." timestamp="..." length="..."/>
//   </files>
//
// The reader takes any root name and any element name below it: "self" as the first element is
// the launcher's own entry, "critical" a critical entry, every other name an ordinary one.
// `length` may be missing (lists written before it); readers that do not know it skip it as they
// skip any attribute they do not know. `pack` and `offset` (below) follow it where the entry lies
// in a pack.

// The file's name in the server folder.
inline constexpr char fileName[] = "files.xml";

inline constexpr char rootElement[] = "files";
inline constexpr char selfElement[] = "self";
inline constexpr char criticalElement[] = "critical";
inline constexpr char normalElement[] = "normal";
// An element of this name anywhere rejects the whole list.
inline constexpr char forbiddenElement[] = "timestamp";

inline constexpr char pathAttribute[] = "path";
inline constexpr char sizeAttribute[] = "size";
inline constexpr char hashAttribute[] = "hash";
inline constexpr char timestampAttribute[] = "timestamp";
// Present (whatever its value) on an entry that is never replaced once it exists.
inline constexpr char onceAttribute[] = "once";
// On `self`: the folder of the libraries the launcher carries (relative to the game folder), which
// must be complete before the launcher is replaced. Readers that do not know it ignore it.
inline constexpr char libsAttribute[] = "libs";
// The length of the uncompressed file, in decimal digits.
inline constexpr char lengthAttribute[] = "length";
// On a game file's entry: the length of its zstd stream PATH.zst beside PATH.bz2, in decimal
// digits, written after `length`. Only lists that give `length` carry it; readers that do not
// know it fetch the .bz2 as ever.
inline constexpr char zstdAttribute[] = "zstd";
// On the root of a signed list: the greatest timestamp ever published to the server folder.
inline constexpr char newestAttribute[] = "newest";
// On the root: the release's name for people ("1.4.2"), given by the operator.
inline constexpr char labelAttribute[] = "label";
// On the root: the channel the list was published to ("beta"); absent for the main list.
inline constexpr char channelAttribute[] = "channel";
// On the root: the MD5 of the release notes beside the list (notesFileName), and their day.
inline constexpr char notesAttribute[] = "notes";
inline constexpr char releasedAttribute[] = "released";
inline constexpr char notesFileName[] = "notes.txt";
// On an entry whose bzip2 stream also lies in a pack file (the streams of many entries back to
// back, named by their content): the pack's path relative to the list's folder, and where the
// entry's stream begins in it (decimal bytes); its length is `size`. Both come after `length`.
// A reader that does not know them fetches the entry's own .bz2 file, which stays beside it.
inline constexpr char packAttribute[] = "pack";
inline constexpr char offsetAttribute[] = "offset";
// The folder of the pack files, and their names' ending.
inline constexpr char packFolder[] = "packs";
inline constexpr char packSuffix[] = ".pack";
// On the root: the folder (relative to the list, ending in '/') that holds a copy of every file
// a launcher fetches whole, named by its content: <folder><hash>.bz2, beside <path>.bz2. Such a
// name never gets other content, so a cache may keep it for ever. Absent when there is none.
inline constexpr char objectsAttribute[] = "objects";
inline constexpr char objectsFolder[] = "objects/";
// On the root: the mirror list beside the list (always mirrorsFileName), signed beside it as
// mirrorsFileName + ".sig" when the list is signed. Absent when there is none.
inline constexpr char mirrorsAttribute[] = "mirrors";
inline constexpr char mirrorsFileName[] = "mirrors.txt";
// The files fetched whole: those whose .bz2 (`size`) is larger than this (9 MiB).
inline constexpr std::int64_t wholeFetchSize = 9LL * 1024 * 1024;

}  // namespace quarnel::manifest
