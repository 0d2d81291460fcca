// The self-replacement sh script with any names in it: the launcher's folder, its file name, the
// manifest's self path and the script's own path. Whatever they hold, the script must have the
// same shape as with plain names (every name one single-quoted word, nothing of a name outside
// its quotes), and each word must give back exactly the name that went in.
//
// Input: byte 0 (bit 0: a new copy exists), bytes 1-4 the process id, then the four names
// separated by 0xFF bytes.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ManifestPath.h"
#include "engine/job/UpdateScript.h"

namespace {

using namespace quarnel;

struct Shape {
    std::string skeleton;            // the script with every quoted word replaced by '@'
    std::vector<std::string> words;  // the words' values, in order
};

// Reads the script the way sh reads single quotes: '...' is literal, \' outside quotes is a
// quote character, and adjacent pieces make one word.
Shape shapeOf(const QByteArray& script) {
    Shape shape;
    std::size_t i = 0;
    const std::size_t n = static_cast<std::size_t>(script.size());
    while (i < n) {
        const char c = script[static_cast<qsizetype>(i)];
        const bool startsWord =
            c == '\'' || (c == '\\' && i + 1 < n && script[static_cast<qsizetype>(i + 1)] == '\'');
        if (!startsWord) {
            shape.skeleton += c;
            ++i;
            continue;
        }
        std::string word;
        for (;;) {
            if (i < n && script[static_cast<qsizetype>(i)] == '\'') {
                ++i;
                while (i < n && script[static_cast<qsizetype>(i)] != '\'') {
                    word += script[static_cast<qsizetype>(i++)];
                }
                if (i >= n) {
                    std::fprintf(stderr, "an unterminated quote\n");
                    std::abort();
                }
                ++i;
            } else if (i + 1 < n && script[static_cast<qsizetype>(i)] == '\\' &&
                       script[static_cast<qsizetype>(i + 1)] == '\'') {
                word += '\'';
                i += 2;
            } else {
                break;
            }
        }
        shape.skeleton += '@';
        shape.words.push_back(word);
    }
    return shape;
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const bool newCopy = data[0] & 1;
    std::uint32_t raw = 0;
    for (int k = 1; k <= 4; ++k) {
        raw = (raw << 8) | data[k];
    }
    const std::int64_t pid = static_cast<std::int64_t>(raw % 4194303u) + 1;  // a real process id
    std::vector<QString> fields(4);
    std::size_t field = 0;
    std::string current;
    for (std::size_t i = 5; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            if (field < fields.size()) {
                fields[field++] =
                    QString::fromUtf8(current.data(), static_cast<qsizetype>(current.size()));
            }
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    const QString& folder = fields[0];
    const QString& name = fields[1];
    const QString& path = fields[2];
    const QString& scriptPath = fields[3];
    // Names come from the system (no NUL in them) and from the manifest (its reader lets only
    // safe paths through).
    for (const QString& f : fields) {
        if (f.contains(QChar(0))) {
            return 0;
        }
    }
    if (!isSafeManifestPath(path)) {
        return 0;
    }

    const QByteArray script = updateScriptText(folder, name, path, pid, newCopy, scriptPath);
    const QByteArray plain =
        updateScriptText(QStringLiteral("F"), QStringLiteral("N"), QStringLiteral("P"), pid,
                         newCopy, QStringLiteral("S"));
    const Shape got = shapeOf(script);
    const Shape want = shapeOf(plain);
    if (got.skeleton != want.skeleton) {
        std::fprintf(stderr, "the names changed the script's shape:\n%s\n", script.constData());
        std::abort();
    }
    QString diskPath = path;
    diskPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    std::vector<std::string> expected = {utf8(folder), utf8(name)};
    if (newCopy) {
        expected.push_back(utf8(diskPath + QStringLiteral(".new")));
        expected.push_back(utf8(diskPath));
    }
    expected.push_back(utf8(QStringLiteral("./") + diskPath));
    expected.push_back(utf8(scriptPath));
    if (got.words != expected) {
        std::fprintf(stderr, "a quoted word does not give back its name:\n%s\n",
                     script.constData());
        std::abort();
    }
    return 0;
}
