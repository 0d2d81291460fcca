// The streaming decode of a batch answer on arbitrary bytes, fed in pieces whose sizes the input
// chooses. Whatever arrives, a file is only ever replaced by content that matches its digest.
#include <QDir>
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

struct World {
    QTemporaryDir dir;
    GameDirectory folder{dir.path()};
    PlanList plan;
    World() {
        QDir(dir.path()).mkpath(QStringLiteral("d"));
        // The digests of "a", "" and "hello\n".
        const char* entries[][2] = {{"a", "0cc175b9c0f1b6a831c399e269772661"},
                                    {"d\\b", "d41d8cd98f00b204e9800998ecf8427e"},
                                    {"c", "b1946ac92492d2347c6235b4d2611184"}};
        for (const auto& e : entries) {
            File f;
            f.path = QString::fromLatin1(e[0]);
            f.hash = parseHash(e[1]);
            f.size = 100;
            plan.push_back(f);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    static WorkerPool pool;
    FileReceiver receiver(
        world.folder, FileReceiver::Hooks{[](const Failure&) {}, [](const File&, bool) {}, &pool});
    receiver.startStep();
    receiver.begin(&world.plan, 0, world.plan.size());
    // The first byte picks the piece size.
    feedInPieces(receiver, data, size);
    receiver.abandon();
    if (receiver.current() > world.plan.size()) {
        std::abort();
    }
    return 0;
}
