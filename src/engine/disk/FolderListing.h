#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnel {

// What the folders of a plan held when they were last read: the names in each, so that the
// check can tell existing files from missing ones without a lookup on disk per file. Names that
// are not regular files (symbolic links, folders, FIFOs, those of unknown kind) and folders that
// could not be read are left to a test on disk.
class FolderListing {
  public:
    enum class Presence { Absent, Present, Unknown };

    class Folder;

    // `folder` ("" is the game folder) was read; its names follow through add().
    void addFolder(const std::string& folder);
    // `folder` does not exist: nothing beneath it exists.
    void addMissingFolder(const std::string& folder);
    // The name `name` of `folder`, with its directory entry type (DT_*).
    void add(const std::string& folder, std::string_view name, unsigned char type);

    // Drops what is known of `folder`: its names are asked on disk.
    void forget(const std::string& folder);
    // Takes over the folders of `other` (read apart from this listing's, none of them twice).
    void merge(FolderListing&& other);
    // Every folder has been read: the listing is ready for lookups, from any thread.
    void complete();

    // What is known of `folder`; nullptr when nothing is (its names are asked on disk). Valid
    // until the listing changes.
    const Folder* folder(std::string_view folder) const;

    class Folder {
      public:
        Presence find(std::string_view name) const;

      private:
        friend class FolderListing;
        void add(std::string_view name, bool onDisk);
        void index();

        struct Name {
            std::uint32_t offset;
            std::uint32_t length;
            std::uint32_t hash;
            bool onDisk;  // decided on disk: a link, or of unknown kind
        };
        bool missing_ = false;
        bool indexed_ = true;
        // The names back to back, no copy of each: a folder of thousands of files is read at
        // every start, and one string per name cost more than reading the folder.
        std::string text_;
        std::vector<Name> names_;
        // Open addressing over names_: index + 1, 0 for a free slot; a power of two in size, at
        // most half full. Built once the folder is read.
        std::vector<std::uint32_t> slots_;
    };

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    Folder& edit(const std::string& name);

    std::unordered_map<std::string, Folder, Hash, std::equal_to<>> folders_;
    // The folder added to last (names come folder by folder); indexed when the next one begins.
    Folder* last_ = nullptr;
    std::string lastName_;
};

}  // namespace quarnel
