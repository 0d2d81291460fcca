#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarnel {

// The publisher's history folder: the content of the versions of each game file that patches
// start from, kept outside the server folder.
//
//   DIR/versions.txt        "MD5 PATH" lines, each path's versions oldest first, the last one
//                           the version published last
//   DIR/unpatched.txt       "TO FROM" lines: pairs whose patch was not worth publishing (not
//                           smaller than half the file's .bz2), so republishing does not try again
//   DIR/objects/MD5         the content of that version
//
// A history that does not read counts as empty (the next run starts a new one).
class PatchHistory {
  public:
    explicit PatchHistory(std::filesystem::path dir);

    // Reads the lists; missing files are empty lists.
    void load();
    // Writes both lists (each by a rename); a list whose file holds it already is not written.
    void save() const;
    // True when both files hold the lists as they are now: a run that changed nothing in the
    // history, so the objects a full clean-up would remove were removed when they were written.
    bool sameAsSaved() const;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path objectPath(const std::string& md5) const;

    // Versions of each path, oldest first.
    std::map<std::string, std::vector<std::string>> versions;
    // (to, from) pairs found not worth a patch.
    std::set<std::pair<std::string, std::string>> unpatched;

  private:
    std::string versionsText() const;
    std::string unpatchedText() const;

    std::filesystem::path dir_;
};

}  // namespace quarnel
