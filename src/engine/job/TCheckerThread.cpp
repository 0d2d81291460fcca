#include "engine/job/TCheckerThread.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/disk/FolderListing.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/StatusByFolder.h"
#include "engine/disk/digestFile.h"
#include "engine/ports/Display.h"
#include "engine/ports/Handoff.h"
#include "engine/record/InstallRecord.h"

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds postInterval{15};
// Entries taken at a time where nothing is read (a check of timestamps): a lock per entry
// would cost more than the entry.
constexpr std::size_t unreadRun = 64;

// The entry's path as it is used on disk, in UTF-8 ('\\' read as '/').
void diskPathUtf8(const QString& path, std::string& out) {
    out.clear();
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            // Beyond ASCII a UTF-16 unit is not one UTF-8 byte, so the whole path is converted
            // again, replacing the bytes gathered so far.
            out = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).toUtf8().toStdString();
            return;
        }
        out.push_back(u == u'\\' ? '/' : static_cast<char>(u));
    }
}

}  // namespace

// The folder the last entry was in, as the listing knows it: entries of one folder come together.
struct TCheckerThread::FolderCache {
    explicit FolderCache(const GameDirectory& folder) : status(folder) {}

    bool valid = false;
    std::string name;
    const FolderListing::Folder* folder = nullptr;
    StatusByFolder status;  // sizes of files trusted unread, folder by folder
};

TCheckerThread::Found TCheckerThread::find(const std::string& rel, FolderCache& cache) const {
    if (shared_.listing) {
        const std::size_t slash = rel.rfind('/');
        const std::string_view folder = slash == std::string::npos
                                            ? std::string_view()
                                            : std::string_view(rel).substr(0, slash);
        const std::string_view name = slash == std::string::npos
                                          ? std::string_view(rel)
                                          : std::string_view(rel).substr(slash + 1);
        if (!cache.valid || cache.name != folder) {
            cache.folder = shared_.listing->folder(folder);
            cache.name.assign(folder);
            cache.valid = true;
        }
        if (cache.folder) {
            switch (cache.folder->find(name)) {
                case FolderListing::Presence::Absent:
                    return Found::Nothing;
                case FolderListing::Presence::Present:
                    return Found::File;  // the listing holds regular files only
                case FolderListing::Presence::Unknown:
                    break;
            }
        }
    }
    struct stat st {};
    if (cache.status.status(rel, st)) {
        return S_ISREG(st.st_mode) ? Found::File : Found::Other;
    }
    return shared_.folder->exists(rel) ? Found::Other : Found::Nothing;
}

TCheckerThread::TCheckerThread(CheckShared& shared, QObject* context)
    : shared_(shared), context_(context) {}

void TCheckerThread::applyCheckProgress() const {
    if (shared_.display) {
        shared_.display->setTotalPosition(static_cast<std::int64_t>(position_.load()));
    }
}

void TCheckerThread::run() {
    PlanList& plan = *shared_.plan;
    std::string rel;
    FolderCache cache(*shared_.folder);
    for (;;) {
        std::size_t index = 0;
        std::size_t end = 0;
        {
            std::lock_guard guard(shared_.lock);
            if (shared_.stop && shared_.stop->load()) {
                shared_.nextIndex = plan.size();  // the job stops: the rest is left unchecked
            }
            index = shared_.nextIndex;
            position_.store(index);
            end = index;
            if (index < plan.size()) {
                // A file that is read goes alone, so that the workers share the reading evenly.
                const bool reads = shared_.checkMode == 0 || plan[index].critical;
                end = reads ? index + 1 : std::min(plan.size(), index + unreadRun);
                while (end > index + 1 && plan[end - 1].critical) {
                    --end;
                }
                shared_.nextIndex = end;
            }
            const auto now = std::chrono::steady_clock::now();
            if ((index >= plan.size() || now - lastPost_ >= postInterval) &&
                !postPending_.exchange(true)) {
                lastPost_ = now;
                shared_.handoff->post(context_, [this] {
                    postPending_.store(false);
                    applyCheckProgress();
                });
            }
        }
        if (index >= plan.size()) {
            return;  // the end of the list: every worker that reaches it ends
        }
        for (; index < end; ++index) {
            check(plan[index], index, rel, cache);
        }
    }
}

void TCheckerThread::check(const File& entry, std::size_t index, std::string& rel,
                           FolderCache& cache) {
    diskPathUtf8(entry.path, rel);
    const Found found = find(rel, cache);
    if (found == Found::Nothing) {
        return;  // missing: to be fetched
    }
    const bool hashed = !entry.once && (entry.critical || shared_.checkMode == 0);
    if (found == Found::Other && !hashed) {
        return;  // a folder, FIFO or device is no file to trust unread: to be fetched
    }
    char current = 0;
    if (entry.once) {
        current = 1;
    } else if (hashed) {
        shared_.handoff->synchronize([this] { applyCheckProgress(); });
        const Outcome<Md5Digest> digest = digestFile(*shared_.folder, rel, entry.path);
        if (!digest) {
            shared_.notices(digest.failure());
        }
        current = digest && digest.value() == entry.hash ? 2 : 0;
        if (digest && !current) {
            (*shared_.plan)[index].presentHash = digest.value();
        }
    } else if (shared_.checkMode == 1 && entry.timestampValue() <= shared_.storedStamp) {
        current = trustedUnread(entry, rel, cache) ? 1 : 0;
    } else if (shared_.checkMode == 1 && shared_.record) {
        const std::optional<Md5Digest> recorded = recordedDigest(rel);
        current = recorded && *recorded == entry.hash ? 2 : 0;
        if (recorded && !current) {
            (*shared_.plan)[index].presentHash = *recorded;
        }
    }
    if (current) {
        (*shared_.current)[index] = current;
    }
}

bool TCheckerThread::trustedUnread(const File& entry, const std::string& rel,
                                   FolderCache& cache) const {
    if (shared_.record) {
        const auto known = shared_.record->files.find(rel);
        if (known != shared_.record->files.end() && known->second.md5 &&
            *known->second.md5 != entry.hash) {
            return false;  // the record knows another content: a stale file
        }
    }
    if (entry.length < 0) {
        return true;
    }
    // A file emptied or cut short (a power cut before its data reached the disk) has the wrong
    // size.
    struct stat st {};
    return cache.status.status(rel, st) && S_ISREG(st.st_mode) && st.st_size == entry.length;
}

std::optional<Md5Digest> TCheckerThread::recordedDigest(const std::string& rel) const {
    const auto known = shared_.record->files.find(rel);
    if (known == shared_.record->files.end() || !known->second.md5) {
        return std::nullopt;
    }
    struct stat st {};
    // The recorded digest counts only while size and modification time both match; 5 s and 250 ns
    // compare as 5000000250.
    if (shared_.folder->status(rel, st) && S_ISREG(st.st_mode) &&
        st.st_size == known->second.size &&
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec ==
            known->second.mtimeNs) {
        return known->second.md5;
    }
    return std::nullopt;
}

}  // namespace quarnel
