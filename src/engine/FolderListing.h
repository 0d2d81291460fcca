#pragma once

#include <string>
#include <unordered_map>

namespace quarnel {

// What the folders of a plan held when they were last read: the names in each, so that the
// check can tell existing files from missing ones without a lookup on disk per file. Names that
// are symbolic links, or of unknown kind, and folders that could not be read are left to a test
// on disk.
class FolderListing {
  public:
    enum class Presence { Absent, Present, Unknown };

    // `folder` ("" is the game folder) was read; its names follow through add().
    void addFolder(const std::string& folder);
    // `folder` does not exist: nothing beneath it exists.
    void addMissingFolder(const std::string& folder);
    // The name `name` of `folder`, with its directory entry type (DT_*).
    void add(const std::string& folder, const std::string& name, unsigned char type);

    // Drops what is known of `folder`: its names are asked on disk.
    void forget(const std::string& folder);

    Presence find(const std::string& folder, const std::string& name) const;

  private:
    struct Folder {
        bool missing = false;
        std::unordered_map<std::string, bool> names;  // true: decided on disk (link, unknown)
    };
    Folder& folder(const std::string& name);

    std::unordered_map<std::string, Folder> folders_;
    // The folder added to last (names come folder by folder).
    Folder* last_ = nullptr;
    std::string lastName_;
};

}  // namespace quarnel
