/*
 * Stores how far a download got as a small text file beside its temporary file, and finds it again
 * for a later run. write() turns the fields into "key=value" lines through text() and renames the
 * finished file into place; readNamed() loads one and hands it to parse(), which refuses anything
 * incomplete or out of range. forEntry() ties these together: it returns a record only if it fits
 * the entry, the URL and the temporary file on disk, and otherwise removes both files.
 */
#include "engine/disk/ResumeRecord.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <map>

#include "common/UniqueFd.h"
#include "engine/disk/GameDirectory.h"
#include "engine/manifest/File.h"

namespace quarnel {

namespace {

const std::string formatLine = "quarnel-resume 1";
const std::string head = ".quarnel-";
const std::string tail = ".resume";
// A record is a few hundred bytes; anything longer is not one.
constexpr std::size_t maxRecord = 16384;

const char hexDigits[] = "0123456789abcdef";

std::string hexOf(const unsigned char* data, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(hexDigits[data[i] >> 4]);
        out.push_back(hexDigits[data[i] & 15]);
    }
    return out;
}

template <typename T>
bool number(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, out);
    // The whole text has to be used up, so "12x", " 12" and an empty value fail, as does a number
    // too large for the type.
    return error == std::errc() && at == end && !text.empty();
}

bool hashOf(const std::string& text, Md5Digest& out) {
    if (text.size() != 32) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [at, error] = std::from_chars(first, first + 2, value, 16);
        // Both characters must be digits: from_chars would accept "1z" as 1 and stop at the z,
        // which the position check catches.
        if (error != std::errc() || at != first + 2) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// A value may not hold a line break (it would end the line).
bool oneLine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string ResumeRecord::recordName(const std::string& target) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Unlike a temporary name, this one depends on the target alone, without the process's id, so
    // a later process arrives at the same name.
    EVP_Digest(target.data(), target.size(), digest, &length, EVP_md5(), nullptr);
    return head + hexOf(digest, 8) + tail;
}

bool ResumeRecord::isRecordName(std::string_view name) {
    if (name.size() != head.size() + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    for (std::size_t i = head.size(); i < head.size() + 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool ResumeRecord::matches(const File& entry) const {
    return entry.hash == hash && entry.length == length;
}

std::string ResumeRecord::text() const {
    std::string out = formatLine + '\n';
    const auto line = [&out](const char* key, const std::string& value) {
        out += key;
        out += '=';
        out += value;
        out += '\n';
    };
    line("target", target);
    line("temp", temp);
    line("url", url);
    line("etag", etag);
    line("modified", modified);
    line("md5", hexOf(hash.data(), hash.size()));
    line("length", std::to_string(length));
    line("bit", std::to_string(at.bit));
    line("written", std::to_string(at.written));
    line("crc", std::to_string(at.combinedCrc));
    line("level", std::string(1, at.level));
    return out;
}

std::optional<ResumeRecord> ResumeRecord::parse(const std::string& text) {
    // The line break is part of the comparison, so a first line ending in "10" does not pass for
    // format 1.
    if (text.size() > maxRecord || text.compare(0, formatLine.size() + 1, formatLine + '\n') != 0) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::size_t pos = formatLine.size() + 1;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            return std::nullopt;  // cut short
        }
        const std::string line = text.substr(pos, end - pos);
        const std::size_t eq = line.find('=');
        // Only the first '=' separates, so a URL with "a=1" in its query stays whole. A key that
        // appears twice makes emplace fail and the record is refused.
        if (eq == std::string::npos ||
            !fields.emplace(line.substr(0, eq), line.substr(eq + 1)).second) {
            return std::nullopt;
        }
        pos = end + 1;
    }
    const char* keys[] = {"target", "temp", "url",     "etag", "modified", "md5",
                          "length", "bit",  "written", "crc",  "level"};
    // Catches a file cut off exactly between two lines, which the search for the line break cannot
    // notice. Keys that are not in this list are ignored.
    for (const char* key : keys) {
        if (!fields.count(key)) {
            return std::nullopt;
        }
    }
    ResumeRecord record;
    record.target = fields["target"];
    record.temp = fields["temp"];
    record.url = fields["url"];
    record.etag = fields["etag"];
    record.modified = fields["modified"];
    const std::string& level = fields["level"];
    // The target must be a plain name and temp must have the temporary shape, because remove()
    // deletes whatever temp names. An ETag or a modification date is required. With length 1000 a
    // written count of 1001 is refused; a negative length means unknown and sets no limit. The
    // calls to hashOf() and number() also fill the record as they check.
    if (record.target.empty() || record.target.find('/') != std::string::npos ||
        !GameDirectory::isTempName(record.temp) || record.url.empty() ||
        (record.etag.empty() && record.modified.empty()) || !hashOf(fields["md5"], record.hash) ||
        !number(fields["length"], record.length) || !number(fields["bit"], record.at.bit) ||
        !number(fields["written"], record.at.written) ||
        !number(fields["crc"], record.at.combinedCrc) || level.size() != 1 || level[0] < '1' ||
        level[0] > '9' || record.at.bit <= StreamCheckpoint::headerBits ||
        (record.length >= 0 && record.at.written > static_cast<std::uint64_t>(record.length))) {
        return std::nullopt;
    }
    record.at.level = level[0];
    return record;
}

std::optional<ResumeRecord> ResumeRecord::read(int folderFd, const std::string& target) {
    std::optional<ResumeRecord> record = readNamed(folderFd, recordName(target));
    // File names carry only half of the digest, so two targets could share one; the target stored
    // inside decides.
    if (record && record->target != target) {
        return std::nullopt;
    }
    return record;
}

std::optional<ResumeRecord> ResumeRecord::readNamed(int folderFd, const std::string& name) {
    UniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        return std::nullopt;
    }
    // One byte more than allowed is read, so that parse() sees an oversized file as too long
    // rather than as a shortened record that might look whole.
    std::string text(maxRecord + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::optional<ResumeRecord> record = parse(text);
    // A record copied or renamed to another name is refused, since its target no longer leads to
    // the file it was found in.
    if (record && recordName(record->target) != name) {
        return std::nullopt;
    }
    return record;
}

bool ResumeRecord::write(int folderFd) const {
    // A line break inside a value would start a line of its own and could pass for another field,
    // so nothing is written at all.
    if (!oneLine(target) || !oneLine(temp) || !oneLine(url) || !oneLine(etag) ||
        !oneLine(modified)) {
        errno = EINVAL;
        return false;
    }
    const std::string name = recordName(target);
    const std::string fresh = name + ".new";
    const std::string content = text();
    UniqueFd file(::openat(folderFd, fresh.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) {
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(file.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::unlinkat(folderFd, fresh.c_str(), 0);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    file.reset();
    // The rename replaces an older record in one step: a reader finds the old text or the new one,
    // not a half-written mix. If the run ends before this, the ".new" file is left for
    // removeLeftoversIn() to clear.
    if (::renameat(folderFd, fresh.c_str(), folderFd, name.c_str()) != 0) {
        // Kept aside because the unlinkat may overwrite errno, and the caller should learn why the
        // rename failed.
        const int error = errno;
        ::unlinkat(folderFd, fresh.c_str(), 0);
        errno = error;
        return false;
    }
    return true;
}

void ResumeRecord::remove(int folderFd, const std::string& target) {
    // The record has to be read before it is deleted: the temporary name contains the id of the
    // process that made it and cannot be worked out from the target. An unreadable record is still
    // removed below.
    if (const std::optional<ResumeRecord> record = read(folderFd, target)) {
        ::unlinkat(folderFd, record->temp.c_str(), 0);
    }
    ::unlinkat(folderFd, recordName(target).c_str(), 0);
}

}  // namespace quarnel

namespace quarnel {

std::optional<ResumeRecord> ResumeRecord::forEntry(const GameDirectory& folder, const File& entry,
                                                   const std::string& url) {
    auto [rel, name] = GameDirectory::splitPath(entry.diskPath().toUtf8().toStdString());
    const UniqueFd folderFd = folder.openFolder(rel, false);
    if (!folderFd) {
        return std::nullopt;
    }
    std::optional<ResumeRecord> record = read(folderFd.get(), name);
    struct stat status {};
    // The temporary file may be longer than the recorded count, as output can go on after a
    // checkpoint: 5000 bytes on disk serve a record of 4096. A shorter file lacks data the
    // checkpoint relies on, so the download starts over.
    if (record && record->matches(entry) && record->url == url &&
        ::fstatat(folderFd.get(), record->temp.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) >= record->at.written) {
        return record;
    }
    remove(folderFd.get(), name);
    return std::nullopt;
}

}  // namespace quarnel
