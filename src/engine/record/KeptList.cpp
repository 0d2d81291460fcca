#include "engine/record/KeptList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "common/StoredStamp.h"
#include "common/UniqueFd.h"
#include "engine/memory/HugePages.h"
#include "engine/record/InstallRecord.h"

namespace quarnel {

namespace {

constexpr std::string_view head = "quarnel-kept-list 1\n";
constexpr char fileName[] = "quarnel-list.kept";
// A kept list is at most the largest list the engine accepts plus its signature and header.
constexpr off_t maxKeptBytes = 65LL * 1024 * 1024;

// Reads the next line "NAME\tVALUE" at `at`; the value, or nothing when the line is another.
std::optional<std::string_view> field(std::string_view text, std::size_t& at,
                                      std::string_view name) {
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

std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

bool readAll(int fd, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxKeptBytes) {
        return false;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    adviseHugePages(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool hasLineBreak(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<KeptList> KeptList::read(const QString& file) {
    const UniqueFd in(::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!in.valid() || !readAll(in.get(), text) || !std::string_view(text).starts_with(head)) {
        return std::nullopt;
    }
    const std::string_view all(text);
    std::size_t at = head.size();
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
    const std::optional<std::size_t> signatureLength =
        *signature == "-" ? std::optional<std::size_t>(0) : number(*signature);
    if (!listLength || !signatureLength || at + *signatureLength + *listLength != all.size()) {
        return std::nullopt;
    }
    if (InstallRecord::keyOf(all.substr(at + *signatureLength)) != list->substr(tab + 1)) {
        return std::nullopt;
    }
    KeptList kept;
    kept.address.assign(*address);
    kept.validators.etag.assign(*etag);
    kept.validators.lastModified.assign(*modified);
    if (*signature != "-") {
        kept.signature.emplace(all.substr(at, *signatureLength));
    }
    // The list is most of the file: it keeps the buffer.
    text.erase(0, at + *signatureLength);
    kept.bytes = std::move(text);
    return kept;
}

bool KeptList::write(const QString& file) const {
    if (hasLineBreak(address) || hasLineBreak(validators.etag) ||
        hasLineBreak(validators.lastModified)) {
        return false;
    }
    std::string header(head);
    header += "address\t" + address + '\n';
    header += "etag\t" + validators.etag + '\n';
    header += "modified\t" + validators.lastModified + '\n';
    header += "signature\t" + (signature ? std::to_string(signature->size()) : std::string("-"));
    header += "\nlist\t" + std::to_string(bytes.size()) + '\t' + InstallRecord::keyOf(bytes) + '\n';

    const std::string target = file.toStdString();
    const std::string temp = target + ".part";
    {
        const UniqueFd out(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!out.valid()) {
            return false;
        }
        if (!writeAll(out.get(), header) || (signature && !writeAll(out.get(), *signature)) ||
            !writeAll(out.get(), bytes)) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void KeptList::remove(const QString& file) {
    const std::string target = file.toStdString();
    ::unlink(target.c_str());
    ::unlink((target + ".part").c_str());
}

void KeptList::removeTemporary(const QString& file) {
    ::unlink((file.toStdString() + ".part").c_str());
}

QString KeptList::pathFor(const QString& gameFolder, const QString& gameExe) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(QString::fromLatin1(fileName));
}

}  // namespace quarnel
