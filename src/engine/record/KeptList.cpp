/*
 * Stores an accepted update list as a short text header followed by the raw signature and list
 * bytes, and reads it back in two ways. Both readers go through readHeader, which finds where the
 * signature begins and checks the stated lengths against the file's length. read then loads
 * everything and compares the list with its key, while readHead looks only at the start of the
 * file and leaves the list unchecked. write must produce the header lines in the order in which
 * readHeader asks for them.
 */
#include "engine/record/KeptList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <string_view>

#include "common/StoredStamp.h"
#include "common/UniqueFd.h"
#include "engine/record/InstallRecord.h"
#include "engine/record/WholeFile.h"

namespace quarnel {

namespace {

// The line feed is part of the head, so the first field begins right at head.size().
constexpr std::string_view head = "quarnel-kept-list 1\n";
constexpr char fileName[] = "quarnel-list.kept";
// A kept list is at most the largest list the engine accepts plus its signature and header.
constexpr off_t maxKeptBytes = 65LL * 1024 * 1024;
// What readHead reads of the copy: more than any header the launcher writes.
constexpr std::size_t headBytes = 16 * 1024;

// Reads the next line "NAME\tVALUE" at `at`; the value, or nothing when the line is another.
std::optional<std::string_view> field(std::string_view text, std::size_t& at,
                                      std::string_view name) {
    // The line feed must lie within `text`, so a header cut off by a short read counts as
    // unreadable. `at` moves on only when the name matches. An empty value is fine: "etag" and a
    // tab with nothing after it gives an empty view, not nothing.
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(at, end - at);
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != '\t') {
        return std::nullopt;
    }
    at = end + 1;
    return line.substr(name.size() + 1);
}

// Digits only, to the end of the text: an empty text, a minus sign, trailing characters or a value
// that overflows give nothing.
std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A line break inside a value would end its header line early and push the rest into the next
// field.
bool hasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

// The header's fields of the copy `all`, and where its signature begins; nothing when the
// header does not read or its lengths do not add up to the copy's length `total`.
std::optional<KeptList> readHeader(std::string_view all, std::size_t total, std::size_t& at,
                                   std::size_t& signatureLength) {
    if (!all.starts_with(head)) {
        return std::nullopt;
    }
    at = head.size();
    // The order of these calls is the order of the lines on disk, since each one starts where the
    // last match ended.
    const auto address = field(all, at, "address");
    const auto etag = field(all, at, "etag");
    const auto modified = field(all, at, "modified");
    const auto signature = field(all, at, "signature");
    const auto list = field(all, at, "list");
    if (!address || !etag || !modified || !signature || !list) {
        return std::nullopt;
    }
    const std::size_t tab = list->find('\t');
    const std::optional<std::size_t> listLength =
        tab == std::string_view::npos ? std::nullopt : number(list->substr(0, tab));
    // "-" means unsigned and counts as length 0 in the sum below.
    const std::optional<std::size_t> sigLength =
        *signature == "-" ? std::optional<std::size_t>(0) : number(*signature);
    // `at` is now the header's length. With a header of 200 bytes, a signature of 128 and a list
    // of 5000, `total` must be 5328; a file cut or extended by one byte is refused.
    if (!listLength || !sigLength || at + *sigLength + *listLength != total) {
        return std::nullopt;
    }
    signatureLength = *sigLength;
    KeptList kept;
    kept.address.assign(*address);
    kept.validators.etag.assign(*etag);
    kept.validators.lastModified.assign(*modified);
    kept.key.assign(list->substr(tab + 1));
    // Only marks that there is a signature; read fills in its bytes, readHead leaves it empty.
    if (*signature != "-") {
        kept.signature.emplace();
    }
    return kept;
}

}  // namespace

std::optional<KeptList> KeptList::read(const QString& file) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const UniqueFd in(::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!in.valid() || !readWholeFile(in.get(), text, maxKeptBytes)) {
        return std::nullopt;
    }
    const std::string_view all(text);
    std::size_t at = 0;
    std::size_t signatureLength = 0;
    std::optional<KeptList> kept = readHeader(all, all.size(), at, signatureLength);
    // The key is worked out over the list's bytes alone, which begin after the header and the
    // signature.
    if (!kept || InstallRecord::keyOf(all.substr(at + signatureLength)) != kept->key) {
        return std::nullopt;
    }
    // The signature has to be copied out before the erase below, because `all` is a view into
    // `text` and its offsets no longer hold afterwards.
    if (kept->signature) {
        kept->signature->assign(all.substr(at, signatureLength));
    }
    // The list is most of the file: it keeps the buffer.
    text.erase(0, at + signatureLength);
    kept->bytes = std::move(text);
    return kept;
}

std::optional<KeptList> KeptList::readHead(const QString& file) {
    const UniqueFd in(::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // The size is taken from the open descriptor, so it belongs to the same file that is read
    // next.
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > maxKeptBytes) {
        return std::nullopt;
    }
    // The header is a few short lines; a value as long as this is not one the launcher wrote.
    std::string text(headBytes, '\0');
    const ssize_t n = ::pread(in.get(), text.data(), text.size(), 0);
    if (n <= 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    std::size_t at = 0;
    std::size_t signatureLength = 0;
    // Passes the file's full length rather than that of the part read, so the lengths can be
    // checked without loading the list.
    std::optional<KeptList> kept =
        readHeader(text, static_cast<std::size_t>(st.st_size), at, signatureLength);
    // When the header and signature fill the whole read, nothing of the list is at hand and
    // listHead stays empty.
    if (kept && at + signatureLength < text.size()) {
        kept->listHead = text.substr(at + signatureLength);
    }
    return kept;
}

bool KeptList::write(const QString& file) const {
    // Checked before anything is written, so a refused value leaves the old copy as it was.
    if (hasLineBreak(address) || hasLineBreak(validators.etag) ||
        hasLineBreak(validators.lastModified)) {
        return false;
    }
    std::string header(head);
    header += "address\t" + address + '\n';
    header += "etag\t" + validators.etag + '\n';
    header += "modified\t" + validators.lastModified + '\n';
    header += "signature\t" + (signature ? std::to_string(signature->size()) : std::string("-"));
    // A key that is already set is written as it stands. Whoever changes `bytes` must clear or
    // renew `key`, or read will refuse the copy.
    header += "\nlist\t" + std::to_string(bytes.size()) + '\t' +
              (key.empty() ? InstallRecord::keyOf(bytes) : key) + '\n';

    // The parts go out in the order readHeader counts on: header, signature, list.
    return replaceWholeFile(
        file.toStdString(),
        {header, signature ? std::string_view(*signature) : std::string_view(), bytes});
}

void KeptList::remove(const QString& file) {
    removeWholeFile(file.toStdString());
}

void KeptList::removeTemporary(const QString& file) {
    removeLeftoverPart(file.toStdString());
}

QString KeptList::pathFor(const QString& gameFolder, const QString& gameExe) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(QString::fromLatin1(fileName));
}

}  // namespace quarnel
