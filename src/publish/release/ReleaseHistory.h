#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarnel {

// One release: a files.xml as a publish wrote it.
struct Release {
    unsigned number = 0;    // 1, 2, ... in the order of publishing
    std::string date;       // UTC, "2027-01-03 14:20:05"
    std::string listMd5;    // digest of the list's bytes
    std::string label;      // the list's label, or empty
    unsigned restores = 0;  // the release this one published again (--rollback), or 0
};

// The releases a server folder had, kept in its history folder beside the versions of each file:
//
//   DIR/releases.txt        "quarnel-publish releases 1", then one line per kept release, oldest
//                           first: NUMBER TAB DATE TAB LIST-MD5 TAB RESTORES TAB LABEL
//   DIR/releases/NUMBER.xml that release's files.xml, byte for byte
//
// The content of every file a kept release lists stays in DIR/objects (contentDigests()), so that
// the release can be published again. A file that does not read counts as no releases.
class ReleaseHistory {
  public:
    explicit ReleaseHistory(std::filesystem::path dir);

    // Reads releases.txt; a missing or damaged one is an empty history (`problem` says which).
    void load(std::string* problem = nullptr);
    const std::vector<Release>& releases() const { return releases_; }

    // The release a --rollback argument names: its number, or its label (the newest release of
    // that label). Nothing when none matches.
    const Release* find(const std::string& numberOrLabel) const;
    // The release's files.xml; nothing when its copy is gone.
    std::optional<std::string> list(const Release& release) const;

    // Records `list` as the newest release (unless it is the newest one's list byte for byte: a
    // republish is no new release) and forgets all but the newest `keep` releases (their lists
    // too). Written by renames; throws PublishError.
    void record(const std::string& list, const std::string& label, unsigned restores,
                unsigned keep);
    // The releases record() would leave, the new one last; writes nothing (a dry run).
    std::vector<Release> afterRecord(const std::string& list, const std::string& label,
                                     unsigned restores, unsigned keep) const;

    // Puts the content of `source` into DIR/objects/MD5 unless it is there (copied, checked against
    // `md5`): the launcher's own entry, which the versions of the game files do not keep. False
    // when the file no longer has that content.
    bool keepContent(const std::filesystem::path& source, const std::string& md5) const;
    std::filesystem::path objectPath(const std::string& md5) const;

    // The MD5 digests (lower-case hex) of every entry, the launcher's included, and of the
    // release notes of the kept releases: content the history must keep.
    std::unordered_set<std::string> contentDigests() const;

  private:
    std::filesystem::path listPath(unsigned number) const;
    std::string text() const;

    std::filesystem::path dir_;
    std::vector<Release> releases_;
};

// An entry of a kept release's list, as a rollback needs it.
struct ReleaseEntry {
    std::string path;
    std::string md5;
    bool self = false;
    bool critical = false;
    bool once = false;
    std::int64_t size = 0;  // of its .bz2
};

// The entries of a release's list (the launcher's first when it has one). Throws PublishError
// when the list does not read.
std::vector<ReleaseEntry> releaseEntries(const std::string& list);

}  // namespace quarnel
