/*
 * Turns the install record into text and back. write puts the list's key on the first line and
 * then one tab-separated line per file through appendLine. read takes the same lines apart through
 * readLine and drops everything at the first one that fails, so its caller never gets part of a
 * damaged record. readKey fetches the key without parsing the file lines. The helpers that write a
 * field and those that read it mirror each other, so a change to one side needs the same change on
 * the other.
 */
#include "engine/record/InstallRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/DurableFile.h"
#include "common/ManifestPath.h"
#include "common/StoredStamp.h"

namespace quarnel {

namespace {

// The space at the end belongs to the head: whatever follows it on the first line is taken as the
// key.
constexpr std::string_view head = "quarnel-install-record 1 ";
constexpr char fileName[] = "quarnel-install.rec";
// A record is a line per file of the list; one larger than this is taken as damaged.
constexpr std::size_t maxRecordBytes = std::size_t(1) << 30;

// A raw tab or line break in a path would split its field or its line. '%' is escaped as well, so
// a name that really contains "%09" is written as "%2509" and does not come back as a tab.
void appendEscaped(std::string& out, const std::string& path) {
    for (const char c : path) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '\t':
                out += "%09";
                break;
            case '\n':
                out += "%0A";
                break;
            case '\r':
                out += "%0D";
                break;
            default:
                out.push_back(c);
        }
    }
}

std::optional<std::string> unescapePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Near the end of the text substr gives fewer than two characters, so a cut escape such as
        // "%2" matches no case and the path is refused. The codes are compared as written, so
        // "%0a" is refused too.
        const std::string_view code = text.substr(i + 1, 2);
        if (code == "25") {
            out.push_back('%');
        } else if (code == "09") {
            out.push_back('\t');
        } else if (code == "0A") {
            out.push_back('\n');
        } else if (code == "0D") {
            out.push_back('\r');
        } else {
            return std::nullopt;
        }
        // Lands on the second digit of the code; the loop's own step then moves past it.
        i += 2;
    }
    return out;
}

// Succeeds only when the whole text is one number: from_chars stops at the first foreign
// character, so "12x" leaves `end` short of the text's end, and a value too large for T sets
// `error`.
template <typename T>
bool number(std::string_view text, T& out, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

void appendHex(std::string& out, const Md5Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    for (const unsigned char b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
}

void appendNumber(std::string& out, std::int64_t value) {
    // The longest 64-bit value, with its sign, takes 20 characters, so the conversion fits and
    // `error` needs no check.
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}

// One line: flags, the timestamp bits in 16 upper-case hexadecimal digits, size, time, digest
// and the escaped path, separated by tabs.
void appendLine(std::string& out, const std::string& path, const RecordedFile& f) {
    if (f.critical) {
        out.push_back('c');
    }
    if (f.once) {
        out.push_back('o');
    }
    // The "-" stands for no flags; a file with both is written as "co".
    if (!f.critical && !f.once) {
        out.push_back('-');
    }
    out.push_back('\t');
    static const char digits[] = "0123456789ABCDEF";
    // Four bits at a time from the top, leading zeros kept: 0x1F becomes fourteen zeros and "1F".
    // readLine insists on exactly 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(digits[(f.timestamp >> shift) & 15]);
    }
    out.push_back('\t');
    appendNumber(out, f.size);
    out.push_back('\t');
    appendNumber(out, f.mtimeNs);
    out.push_back('\t');
    if (f.md5) {
        appendHex(out, *f.md5);
    } else {
        out.push_back('-');
    }
    out.push_back('\t');
    appendEscaped(out, path);
    out.push_back('\n');
}

std::optional<Md5Digest> digestOf(std::string_view text) {
    Md5Digest digest{};
    if (text.size() != 32) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned value = 0;
        // Two hexadecimal digits give at most 255, so the cast below loses nothing: "0f" becomes
        // 15.
        if (!number(text.substr(2 * i, 2), value, 16)) {
            return std::nullopt;
        }
        digest[i] = static_cast<unsigned char>(value);
    }
    return digest;
}

// One line of the record; false when it does not read.
bool readLine(std::string_view line, InstallRecord& record) {
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos) {
            break;
        }
        from = tab + 1;
    }
    // Six fields mean exactly five tabs; a tab inside a path was escaped, so it adds none.
    if (fields.size() != 6) {
        return false;
    }
    RecordedFile file;
    if (fields[0] != "-") {
        for (const char flag : fields[0]) {
            if (flag == 'c') {
                file.critical = true;
            } else if (flag == 'o') {
                file.once = true;
            } else {
                return false;
            }
        }
    }
    if (fields[1].size() != 16 || !number(fields[1], file.timestamp, 16) ||
        !number(fields[2], file.size) || !number(fields[3], file.mtimeNs)) {
        return false;
    }
    if (fields[4] != "-") {
        file.md5 = digestOf(fields[4]);
        if (!file.md5) {
            return false;
        }
    }
    // The path is checked after unescaping, in the form in which it would be used on disk. A
    // backslash is refused because '/' is the only separator the record uses.
    std::optional<std::string> path = unescapePath(fields[5]);
    if (!path || !isSafeManifestPath(QString::fromStdString(*path)) ||
        path->find('\\') != std::string::npos) {
        return false;
    }
    // emplace keeps the first entry when a path appears twice.
    record.files.emplace(std::move(*path), file);
    return true;
}

}  // namespace

InstallRecord InstallRecord::read(const QString& file) {
    std::string text;
    if (readSmallFile(QFile::encodeName(file).toStdString(), text, maxRecordBytes) != 1) {
        return {};
    }
    InstallRecord record;
    std::string line;
    std::size_t start = 0;
    const auto nextLine = [&] {
        if (start >= text.size()) {
            return false;
        }
        // A last line without a line feed is still read; `start` then lies past the end and the
        // next call returns false.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        line.assign(text, start, end - start);
        start = end + 1;
        return true;
    };
    if (!nextLine() || !line.starts_with(head)) {
        return {};
    }
    record.listKey = line.substr(head.size());
    while (nextLine()) {
        if (!readLine(line, record)) {
            return {};
        }
    }
    return record;
}

std::string InstallRecord::readKey(const QString& file) {
    std::string text;
    if (readSmallFile(QFile::encodeName(file).toStdString(), text, 256) != 1) {
        return std::string();
    }
    const std::string line = text.substr(0, text.find('\n'));
    // Without a line feed in the text, `line` is the whole text and the key could be cut short, so
    // none is returned.
    if (!line.starts_with(head) || line.size() == text.size()) {
        return std::string();
    }
    return line.substr(head.size());
}

bool InstallRecord::write(const QString& file, const QString& base) const {
    std::string text(head);
    text += listKey;
    text += '\n';
    std::size_t paths = 0;
    for (const auto& [path, f] : files) {
        paths += path.size();
    }
    // 96 bytes cover the longest line apart from its path: 2 for flags, 16 for the timestamp, 20
    // each for size and time, 32 for the digest, 5 tabs and a line feed. Escapes may still make
    // the string grow.
    text.reserve(text.size() + paths + files.size() * 96);
    for (const auto& [path, f] : files) {
        appendLine(text, path, f);
    }
    return replaceFileDurably(QFile::encodeName(file).toStdString(), text,
                              QFile::encodeName(base).toStdString());
}

std::string InstallRecord::keyOf(std::string_view listBytes) {
    // At most 20 digits of length, the dash, 16 digits of hash and the closing null: 38 bytes. The
    // length is part of the key, so lists of different lengths never share one.
    char text[40];
    std::snprintf(text, sizeof text, "%zu-%016zx", listBytes.size(),
                  std::hash<std::string_view>{}(listBytes));
    return text;
}

QString InstallRecord::pathFor(const QString& gameFolder, const QString& gameExe) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(QString::fromLatin1(fileName));
}

}  // namespace quarnel
