#pragma once

#include <QString>
#include <optional>
#include <string>

#include "engine/manifest/File.h"
#include "engine/record/KeptList.h"

namespace quarnel {

// Which kept list a compact plan was read from: the list's address, the validators the server
// sent with it and InstallRecord::keyOf its bytes. A plan is used only for exactly these.
struct KeptPlanKey {
    std::string address;
    ListValidators validators;
    std::string listKey;

    bool operator==(const KeptPlanKey&) const = default;
};

// What readManifest made of the kept update list, kept beside it so that a start the server
// answers 304 reads neither XML nor the list itself. Written once the list was read without a
// notice; removed with the kept list.
//
// On disk ("quarnel-plan.kept"), binary in the machine's byte order: the line
// "quarnel-kept-plan 3", a 32-bit order mark, the body's length and a 64-bit check of the body
// (keptplan::checkOf), then the body: the key's four texts and the newest timestamp (each text a
// 32-bit length and its bytes), the launcher's own entry, its libs text, the pack names (their
// count, then each as a text), the entry count, one fixed record per entry (flags, path length,
// digest, size, timestamp, length, where its path begins, its pack's number and offset) and last
// the paths' UTF-8 bytes back to back, the launcher's own first. A plan of an earlier version is
// not read (the list is read again and a new plan kept). It is mapped,
// not read (KeptPlanView): one check, one pass, and any entry at hand without the ones before.
struct KeptPlan {
    KeptPlanKey key;
    // The newest timestamp the list names (manifestNewestTimestamp), when it was worked out: the
    // replay rule of a signed list needs it.
    std::optional<double> newest;
    FileSet set;
    File self;

    // The plan in `file` when it is whole and kept for `expected`; nothing when there is none, it
    // is cut, damaged, of another format or machine, kept for another list, or names a path that
    // would leave the game folder.
    static std::optional<KeptPlan> read(const QString& file, const KeptPlanKey& expected);
    // Writes the plan of `set` and `self` (as readManifest made them) for `key` through
    // "<file>.part" and a rename; false when that fails (the temporary file is then gone; an
    // older plan may stay, and is ignored for a list of another key).
    [[nodiscard]] static bool write(const QString& file, const KeptPlanKey& key,
                                    std::optional<double> newest, const FileSet& set,
                                    const File& self);
    // Removes the plan and a temporary file left beside it; nothing to remove is no error.
    static void remove(const QString& file);
    // Removes only the temporary file a run killed while writing the plan left beside it.
    static void removeTemporary(const QString& file);

    // The plan's path for the data.dat folder of `gameExe` in `gameFolder` (beside the kept list).
    static QString pathFor(const QString& gameFolder, const QString& gameExe);
};

}  // namespace quarnel
