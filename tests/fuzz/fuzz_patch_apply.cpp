// A patch of any bytes applied to a real file: afterwards the file holds either its old content
// or exactly the new one, and no temporary file is left.
//
// Input: byte 0 picks the entry's length (the real one, or one a little off), byte 1 the piece
// sizes in which the patch arrives, then the patch.
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/Md5.h"
#include "engine/disk/GameDirectory.h"
#include "engine/patch/PatchApplier.h"

namespace {

using namespace quarnel;

std::string pattern(std::size_t n, std::uint32_t x) {
    std::string s(n, '\0');
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 7);
    }
    return s;
}

// The seed corpus holds patches from oldContent to newContent.
const std::string oldContent = pattern(20000, 1);
const std::string newContent =
    std::string(oldContent).replace(5000, 300, pattern(300, 2)).insert(12000, pattern(700, 3));

std::string readAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/game.pak");
    {
        std::ofstream out(file.toStdString(), std::ios::binary | std::ios::trunc);
        out << oldContent;
    }
    File entry;
    entry.path = QStringLiteral("game.pak");
    entry.hash = md5Of(newContent);
    entry.length = static_cast<std::int64_t>(newContent.size()) + (data[0] % 5) - 2;
    const std::size_t piece = 1 + data[1] * 61u;
    const char* patch = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    GameDirectory folder(dir.path());
    PatchApplier applier(folder);
    bool applied = applier.begin(entry);
    for (std::size_t at = 0; applied && at < length; at += piece) {
        applied = applier.feed(patch + at, std::min(piece, length - at));
    }
    applied = applied && applier.finish();

    const std::string now = readAll(file);
    if (now != (applied ? newContent : oldContent)) {
        std::abort();
    }
    if (QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() != 1) {
        std::abort();  // a temporary file was left
    }
    return 0;
}
