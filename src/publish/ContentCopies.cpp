/*
 * Gives each large compressed file a second name taken from its digest. Both public steps choose
 * entries with fetchedWhole and name them with copyName, so removal keeps what writing made. No
 * state is held between them: each looks at the folder and the entries anew. A game with files of
 * its own under that folder name turns both off. Writing comes before the new list and removal
 * after it, so names in the old list stay until it is replaced.
 */
#include "publish/ContentCopies.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

#include "common/ManifestFormat.h"
#include "publish/LinkInPlace.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// The limit itself is excluded: an entry of exactly wholeFetchSize gets no copy.
bool fetchedWhole(const ManifestEntry& entry) {
    return entry.size > manifest::wholeFetchSize;
}

std::string copyName(const ManifestEntry& entry) {
    return hashHex(entry.hash) + ".bz2";
}

// A game with a folder of the copies' name: its own .bz2 files lie there, and it gets no copies.
bool gameOwnsFolder(const std::vector<ManifestEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const ManifestEntry& entry) {
        return entry.path.starts_with(manifest::objectsFolder);
    });
}

// 32 small hexadecimal digits and ".bz2": the names this folder's copies have.
bool copyForm(const std::string& name) {
    // 32 digits and 4 characters of suffix make 36. The length is tested first because substr(32)
    // throws on a name shorter than that. Capital digits are refused below, so a file with "A" in
    // its name is never taken for a copy.
    if (name.size() != 36 || name.substr(32) != ".bz2") {
        return false;
    }
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A copy made through a temporary name and a rename, where the file system has no hard links.
void copyInPlace(const fs::path& from, const fs::path& target) {
    // The name is fixed, so overwrite_existing is needed to get past a file that an interrupted
    // run left there.
    const fs::path temporary = target.string() + ".copy";
    std::error_code ec;
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        fs::rename(temporary, target, ec);
    }
    if (ec) {
        // A second error code keeps the cleanup from overwriting the failure that the message
        // reports.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw PublishError("cannot write " + target.string() + ": " + ec.message());
    }
}

}  // namespace

bool ContentCopies::wanted(const std::vector<ManifestEntry>& entries) {
    return !gameOwnsFolder(entries) && std::any_of(entries.begin(), entries.end(), fetchedWhole);
}

std::size_t ContentCopies::write(const fs::path& serverDir,
                                 const std::vector<ManifestEntry>& entries) {
    if (!wanted(entries)) {
        return 0;
    }
    const fs::path folder = serverDir / manifest::objectsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        throw PublishError("cannot create the folder " + folder.string() + ": " + ec.message());
    }
    std::size_t made = 0;
    for (const ManifestEntry& entry : entries) {
        if (!fetchedWhole(entry)) {
            continue;
        }
        const fs::path target = folder / copyName(entry);
        const fs::path source = serverDir / fs::path(entry.path + ".bz2");
        // The link itself is looked at, not what it points to, so a symbolic link at this name
        // counts as wrong and is replaced. Two entries with the same digest share one name: the
        // second finds the first one's file and, when the size agrees, is not counted again.
        const fs::file_status status = fs::symlink_status(target, ec);
        if (fs::is_regular_file(status) &&
            fs::file_size(target, ec) == static_cast<std::uintmax_t>(entry.size)) {
            continue;  // its name is its content
        }
        if (!linkInPlace(source, target)) {
            copyInPlace(source, target);
        }
        ++made;
    }
    return made;
}

std::size_t ContentCopies::removeUnnamed(const fs::path& serverDir,
                                         const std::vector<ManifestEntry>& entries) {
    const fs::path folder = serverDir / manifest::objectsFolder;
    std::error_code ec;
    // A symbolic link in place of the folder is not followed, so nothing is deleted through it. A
    // missing folder ends here too.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        return 0;
    }
    if (gameOwnsFolder(entries)) {
        return 0;  // the game's own files lie there
    }
    // Names are compared, not entries: a copy shared by two paths stays as long as one of them is
    // still listed.
    std::unordered_set<std::string> named;
    for (const ManifestEntry& entry : entries) {
        if (fetchedWhole(entry)) {
            named.insert(copyName(entry));
        }
    }
    std::size_t removed = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(folder, ec)) {
        const std::string name = file.path().filename().string();
        if (copyForm(name) && !named.contains(name) && fs::remove(file.path(), ec)) {
            ++removed;
        }
    }
    fs::remove(folder, ec);  // only while it is empty
    return removed;
}

}  // namespace quarnel
