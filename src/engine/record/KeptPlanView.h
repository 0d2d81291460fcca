#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/manifest/File.h"
#include "engine/memory/MappedRegion.h"
#include "engine/record/KeptPlan.h"

namespace quarnel {

// A compact plan (KeptPlan) as it lies on disk: mapped, its check and key verified and every
// path found to stay inside the game folder, but no File made of its records. A start that
// only has to learn that nothing changed reads the records in place (quickCheck); plan() makes
// the entries the rest of the job works on. Move-only; the mapping goes with it.
class KeptPlanView {
  public:
    // One record as it lies in the file; `path` is spelled as in the list (UTF-8).
    struct Entry {
        bool critical = false;
        bool once = false;
        std::string_view path;
        Md5Digest hash{};
        std::int64_t size = 0;
        std::uint64_t timestamp = 0;
        std::int64_t length = -1;

        double timestampValue() const;
    };

    // The plan in `file` when it is whole and kept for `expected`; nothing when there is none,
    // it is cut, damaged, of another format or machine, kept for another list, or names a path
    // that would leave the game folder.
    static std::optional<KeptPlanView> open(const QString& file, const KeptPlanKey& expected);

    const KeptPlanKey& key() const { return key_; }
    std::optional<double> newest() const { return newest_; }
    // The launcher's own entry (an empty path when the list has none).
    const File& self() const { return self_; }

    std::size_t size() const { return count_; }
    // The entries in runs that share a folder (the part of the path before its last separator,
    // as spelled in the list; "" for the game folder), in order: the entries come in path order,
    // so a folder's entries mostly follow one another. Worked out while the paths are checked.
    struct Run {
        std::string_view folder;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    const std::vector<Run>& runs() const { return runs_; }
    Entry entry(std::size_t index) const;
    // The entry at `index` as readManifest would have made it.
    File file(std::size_t index) const;
    // Every entry as readManifest made them (the paths share one allocation).
    KeptPlan plan() const;

  private:
    KeptPlanView() = default;

    MappedRegion map_;
    KeptPlanKey key_;
    std::optional<double> newest_;
    File self_;
    std::size_t count_ = 0;
    const char* records_ = nullptr;
    const char* paths_ = nullptr;  // the launcher's own path first
    std::size_t pathBytes_ = 0;
    std::vector<Run> runs_;
    std::vector<QString> packs_;  // the pack names the records number from 1
};

}  // namespace quarnel
