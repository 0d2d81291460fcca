// The receiving of .zst streams on arbitrary bytes, fed in pieces whose sizes the input chooses,
// entry by entry or cut into a batch for the workers. Whatever arrives, nothing crashes, no file
// is written past its length, and a file is only ever replaced by content that matches its
// digest.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/disk/GameDirectory.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/transfer/FileReceiver.h"
#include "feedInPieces.h"
#include "pool/WorkerPool.h"

namespace {

using namespace quarnel;

struct Entry {
    const char* path;
    const char* digest;
    const char* content;
};
// The digests of "a", "" and "hello\n"; sizes as the seed corpus's frames of them.
constexpr Entry entries[] = {{"a", "0cc175b9c0f1b6a831c399e269772661", "a"},
                             {"d/b", "d41d8cd98f00b204e9800998ecf8427e", ""},
                             {"c", "b1946ac92492d2347c6235b4d2611184", "hello\n"}};
constexpr std::int64_t sizes[] = {14, 13, 19};

struct World {
    QTemporaryDir dir;
    GameDirectory folder{dir.path()};
    PlanList plan;
    World() {
        QDir(dir.path()).mkpath(QStringLiteral("d"));
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            File f;
            f.path = QString::fromLatin1(entries[i].path);
            f.hash = parseHash(entries[i].digest);
            f.size = sizes[i];
            f.length = static_cast<std::int64_t>(std::string(entries[i].content).size());
            f.fetchZstd = true;
            plan.push_back(f);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    static WorkerPool pool;
    for (const Entry& e : entries) {
        QFile::remove(world.dir.filePath(QString::fromLatin1(e.path)));
    }
    FileReceiver receiver(
        world.folder, FileReceiver::Hooks{[](const Failure&) {}, [](const File&, bool) {}, &pool});
    receiver.startStep();
    // The first byte picks the piece size and whether the answer is cut for the workers.
    const bool parallel = size && (data[0] & 0x80);
    receiver.begin(&world.plan, 0, world.plan.size(), QString(), parallel);
    feedInPieces(receiver, data, size);
    receiver.finish(CURLE_OK, 0, QString());
    if (receiver.current() > world.plan.size()) {
        std::abort();
    }
    for (const Entry& e : entries) {
        QFile file(world.dir.filePath(QString::fromLatin1(e.path)));
        if (file.exists() && (!file.open(QIODevice::ReadOnly) || file.readAll() != e.content)) {
            std::abort();  // replaced by content of another digest
        }
    }
    return 0;
}
