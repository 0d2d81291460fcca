#include "engine/job/keepRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/StoredStamp.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/SameFile.h"
#include "engine/disk/StatusByFolder.h"
#include "engine/job/JobPorts.h"
#include "engine/ports/TextId.h"

namespace quarnel {

namespace {

// Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The path of `file` inside the game folder, or "" when it lies elsewhere.
std::string insideGame(const QString& gameFolder, const QString& file) {
    const QString rel = QDir(gameFolder).relativeFilePath(file);
    // Only a whole ".." component leads outside, so a file named "..data" still counts as inside.
    if (rel.isEmpty() || rel.startsWith(QStringLiteral("../")) || rel == QStringLiteral("..") ||
        QDir::isAbsolutePath(rel)) {
        return std::string();
    }
    return rel.toUtf8().toStdString();
}

QString foldedPath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded();
}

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
            if (const auto placed = input.placed.find(path); placed != input.placed.end()) {
                file.size = placed->second.size;
                file.mtimeNs = placed->second.mtimeNs;
            } else if (!status.status(path, st) || !S_ISREG(st.st_mode)) {
                continue;
            } else {
                file.size = st.st_size;
                file.mtimeNs = mtimeNs(st);
            }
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
    // Listed paths by their case-folded form, made when the first removal is due: a removal that
    // the folder's file system resolves to a listed file (a folder renamed in case only, on a
    // disk that ignores case) would delete what this list wants.
    std::optional<std::unordered_multimap<QString, std::string>> byFolded;
    const auto namesListedFile = [&](const std::string& path) {
        if (!byFolded) {
            byFolded.emplace();
            for (const std::string& name : listed) {
                byFolded->emplace(foldedPath(name), name);
            }
        }
        const auto [from, to] = byFolded->equal_range(foldedPath(path));
        return std::any_of(from, to, [&](const auto& other) {
            return sameFileOnDisk(in.folder, path, other.second);
        });
    };
    for (const auto& [path, file] : previous.files) {
        if (listed.contains(path) || file.once || path == launcher || path == stamp ||
            path == record || namesListedFile(path)) {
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
    if (!next.write(recordPath, in.context.gameFolder)) {
        // The old record stays: the next job checks what it lists once more, and removes what it
        // removes by it; nothing the player needs to hear of.
        return;
    }
}

}  // namespace quarnel
