// A download.php answer of any bytes, received into a real game folder the way a fetch step does
// it: for a range of plan entries whose sizes are those of their real streams (or, when the input
// asks, wrong ones), fed in pieces of changing sizes, with or without old copies of the files in
// place. Whatever arrives:
//   * every file is afterwards absent, its old content or its new content, never anything else,
//     and an old file never disappears;
//   * entries outside the range are never touched, nor anything else in the folder;
//   * no temporary file is left once the request is settled and abandoned;
//   * a range reported complete holds every new file but those counted as digest mismatches.
//
// Input: byte 0 picks the range, byte 1 the piece sizes, byte 2 flags (bit 0: old files in place,
// bit 1: wrong sizes in the plan, bit 2: the parallel receive of batch answers), then the
// answer.
#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Md5.h"
#include "engine/disk/GameDirectory.h"
#include "engine/transfer/FileReceiver.h"
#include "pool/WorkerPool.h"

namespace {

using namespace quarnel;

struct Entry {
    const char* path;  // as the manifest spells it
    const char* disk;  // where it lies
    std::string content;
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 7);
    }
    return s;
}

std::string compress(const std::string& data) {
    std::vector<char> out(data.size() + data.size() / 100 + 600);
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
        std::abort();
    }
    return std::string(out.data(), length);
}

Md5Digest md5(const std::string& data) {
    Md5 m;
    Md5Digest d{};
    if (!m.init()) {
        std::abort();
    }
    m.update(data.data(), data.size());
    if (!m.final(d)) {
        std::abort();
    }
    return d;
}

std::string oldContent(std::size_t k) {
    return "old copy of entry " + std::to_string(k);
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) {
        std::abort();
    }
}

struct World {
    QTemporaryDir dir;
    std::string root;
    std::array<Entry, 4> entries{{{"a.txt", "a.txt", "alpha\n"},
                                  {"d/b c.txt", "d/b c.txt", ""},
                                  {"d\\e\\f.bin", "d/e/f.bin", pattern(70000)},
                                  {"g.txt", "g.txt", "gamma gamma gamma\n"}}};
    std::array<std::string, 4> streams;

    World() {
        if (!dir.isValid()) {
            std::abort();
        }
        root = dir.path().toStdString();
        // The fetch step creates the folders before it receives anything.
        QDir(dir.path()).mkpath(QStringLiteral("d/e"));
        for (std::size_t k = 0; k < entries.size(); ++k) {
            streams[k] = compress(entries[k].content);
        }
    }

    std::string full(const char* rel) const { return root + "/" + rel; }

    // Every file below the root, relative.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        const QDir base(dir.path());
        QDirIterator::IteratorFlags flags = QDirIterator::Subdirectories;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, flags);
        while (it.hasNext()) {
            out.push_back(base.relativeFilePath(it.next()).toStdString());
        }
        return out;
    }

    void clear() const {
        for (const std::string& rel : files()) {
            ::unlink(full(rel.c_str()).c_str());
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 3) {
        return 0;
    }
    const std::size_t first = data[0] % 4;
    const std::size_t end = std::min<std::size_t>(4, first + 1 + (data[0] >> 2) % 4);
    const std::uint8_t pieces = data[1];
    const bool oldFiles = data[2] & 1;
    const bool wrongSizes = data[2] & 2;
    const bool parallel = data[2] & 4;
    const char* answer = reinterpret_cast<const char*>(data) + 3;
    const std::size_t length = size - 3;

    PlanList plan;
    for (std::size_t k = 0; k < world.entries.size(); ++k) {
        File f;
        f.path = QString::fromUtf8(world.entries[k].path);
        f.hash = md5(world.entries[k].content);
        f.size = static_cast<std::int64_t>(world.streams[k].size());
        if (wrongSizes) {
            f.size += static_cast<std::int64_t>(pieces % 7) - 3;  // may be 0 or less
        }
        plan.push_back(f);
        if (oldFiles) {
            writeFile(world.full(world.entries[k].disk), oldContent(k));
        }
    }

    {
        static WorkerPool pool;
        const GameDirectory folder(QString::fromStdString(world.root));
        FileReceiver receiver(
            folder, FileReceiver::Hooks{[](const Failure&) {}, [](const File&, bool) {}, &pool});
        receiver.startStep();
        receiver.begin(&plan, first, end, QString(), parallel);
        // Pieces of changing sizes: small ones around stream boundaries, large ones in between.
        std::uint32_t x = pieces * 2654435761u + 1;
        std::size_t at = 0;
        bool refused = false;
        while (at < length) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const std::size_t piece = (pieces & 0x80) ? 1 + x % 4096 : 1 + x % 64;
            const std::size_t n = std::min(piece, length - at);
            if (receiver.receive(answer + at, n) != n) {
                refused = true;
                break;
            }
            at += n;
        }
        receiver.settle();
        const std::size_t current = receiver.current();
        if (current < first || current > end) {
            std::abort();
        }
        const bool complete = !refused && receiver.complete();
        const int mismatches = receiver.hashMismatches();
        if (!complete) {
            receiver.abandon();
        }

        // What the folder holds now.
        int notNew = 0;
        for (std::size_t k = 0; k < world.entries.size(); ++k) {
            std::string got;
            const bool exists = readFile(world.full(world.entries[k].disk), got);
            const bool inRange = k >= first && k < end;
            const bool isNew = exists && got == world.entries[k].content;
            const bool isOld = exists && oldFiles && got == oldContent(k);
            if (exists && !isNew && !isOld) {
                std::fprintf(stderr, "entry %zu holds neither its old nor its new content\n", k);
                std::abort();
            }
            if (oldFiles && !exists) {
                std::fprintf(stderr, "the old copy of entry %zu disappeared\n", k);
                std::abort();
            }
            if (!inRange && exists && !isOld) {
                std::fprintf(stderr, "entry %zu outside the range was written\n", k);
                std::abort();
            }
            if (inRange && !isNew) {
                ++notNew;
            }
        }
        if (complete && notNew != mismatches) {
            std::fprintf(stderr, "complete with %d files not new but %d mismatches\n", notNew,
                         mismatches);
            std::abort();
        }
    }
    // Only the entries' own files; no temporary file survives the receiver.
    for (const std::string& rel : world.files()) {
        bool known = false;
        for (const Entry& e : world.entries) {
            known = known || rel == e.disk;
        }
        if (!known) {
            std::fprintf(stderr, "unexpected file left in the folder: %s\n", rel.c_str());
            std::abort();
        }
    }
    world.clear();
    return 0;
}
