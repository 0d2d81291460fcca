#include "engine/job/keepRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QDir>
#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "common/StoredStamp.h"
#include "engine/disk/GameDirectory.h"
#include "engine/job/JobPorts.h"
#include "engine/ports/TextId.h"

namespace quarnel {

namespace {

std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The path of `file` inside the game folder, or "" when it lies elsewhere.
std::string insideGame(const QString& gameFolder, const QString& file) {
    const QString rel = QDir(gameFolder).relativeFilePath(file);
    if (rel.isEmpty() || rel.startsWith(QStringLiteral("../")) || rel == QStringLiteral("..") ||
        QDir::isAbsolutePath(rel)) {
        return std::string();
    }
    return rel.toUtf8().toStdString();
}

// The status of the listed files, taken folder by folder: the entries come in path order, so
// a folder is opened once (beneath the game folder) and each of its files is asked by name, one
// call each instead of an open, a status and a close. A link goes the long way
// (GameDirectory::status, which follows it only while it stays inside).
class StatusByFolder {
  public:
    explicit StatusByFolder(const GameDirectory& folder) : folder_(folder) {}

    bool status(const std::string& path, struct stat& out) {
        const std::size_t cut = path.rfind('/');
        const std::string_view parent =
            cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
        if (!opened_ || parent != parent_) {
            parent_.assign(parent);
            fd_ = folder_.openFolder(parent_, false);
            opened_ = true;
        }
        if (!fd_.valid()) {
            return folder_.status(path, out);
        }
        const char* name = path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
        if (::fstatat(fd_.get(), name, &out, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        return !S_ISLNK(out.st_mode) || folder_.status(path, out);
    }

  private:
    const GameDirectory& folder_;
    bool opened_ = false;
    std::string parent_;
    UniqueFd fd_;
};

}  // namespace

std::string diskPathOf(const QString& path) {
    std::string out = path.toUtf8().toStdString();
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

void keepRecord(const StepInput& in, RecordInput input) {
    const QString recordPath = InstallRecord::pathFor(in.context.gameFolder, in.settings.gameExe);
    if (!input.fetched && !input.previous && InstallRecord::readKey(recordPath) == input.listKey) {
        return;  // the same list as last time, nothing changed by this job
    }
    const InstallRecord previous =
        input.previous ? std::move(*input.previous) : InstallRecord::read(recordPath);

    InstallRecord next;
    next.listKey = input.listKey;
    std::unordered_set<std::string> listed;
    listed.reserve(input.listed.size());
    struct stat st {};
    StatusByFolder status(in.folder);
    for (const File& entry : input.listed) {
        std::string path = diskPathOf(entry.path);
        listed.insert(path);
        if (next.files.contains(path)) {
            continue;
        }
        RecordedFile file;
        const auto known = previous.files.find(path);
        if (input.matched.contains(path)) {
            if (!status.status(path, st) || !S_ISREG(st.st_mode)) {
                continue;
            }
            file.size = st.st_size;
            file.mtimeNs = mtimeNs(st);
            file.md5 = entry.hash;
        } else if (known != previous.files.end()) {
            file = known->second;  // its digest holds only while size and time do
        } else if (status.status(path, st) && S_ISREG(st.st_mode)) {
            file.size = st.st_size;
            file.mtimeNs = mtimeNs(st);
        } else {
            continue;
        }
        file.critical = entry.critical;
        file.once = entry.once;
        file.timestamp = entry.timestamp;
        next.files.emplace(std::move(path), file);
    }

    const std::string launcher = insideGame(in.context.gameFolder, in.context.launcherPath);
    const std::string stamp = insideGame(
        in.context.gameFolder, storedStampPath(in.context.gameFolder, in.settings.gameExe));
    const std::string record = insideGame(in.context.gameFolder, recordPath);
    bool removing = false;
    for (const auto& [path, file] : previous.files) {
        if (listed.contains(path) || file.once || path == launcher || path == stamp ||
            path == record) {
            continue;
        }
        in.ports.update().setStatus(StatusLine::removing(QString::fromStdString(path)));
        in.ports.apply();
        removing = true;
        if (in.folder.removeFile(path) || errno == ENOENT) {
            in.folder.removeEmptyFolders(GameDirectory::splitPath(path).first);
        } else {
            next.files.emplace(path, file);  // tried again next time
        }
    }
    if (removing) {
        in.ports.update().setStatus(input.finalStatus);
        in.ports.apply();
    }
    next.write(recordPath);
}

}  // namespace quarnel
