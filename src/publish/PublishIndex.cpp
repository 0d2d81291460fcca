/*
 * Turns the publisher's memory of its last run into text and back. Loading is all or nothing: the
 * first malformed line discards what was read so far, so a caller never works with half an index.
 * The loss costs only time, because files without a record are compressed again. Both timestamps
 * are stored as the bits of a double in hexadecimal, which brings back exactly the same value
 * where decimal text could round it.
 */
#include "publish/PublishIndex.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/ManifestWriter.h"
#include "publish/Timestamp.h"

namespace quarnel {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;  // the index holds lower-case digests only
}

}  // namespace

bool parseIndexHash(const std::string& hex, Md5Digest& out) {
    if (hex.size() != 32) {
        return false;
    }
    // Two digits make a byte: "a7" gives 10 * 16 + 7 = 167. When a later digit is bad, `out`
    // already holds the bytes before it, so callers must not use it after false.
    for (size_t i = 0; i < 16; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

namespace {

// Splits at most maxParts - 1 times and leaves the rest whole in the last part. With 8 parts, a
// tab inside the path, which is the last field, stays part of the path.
std::vector<std::string> split(const std::string& line, char sep, size_t maxParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        size_t pos = line.find(sep, start);
        if (pos == std::string::npos) {
            break;
        }
        parts.push_back(line.substr(start, pos - start));
        start = pos + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

std::string hex64(uint64_t v) {
    // Sixteen digits and the closing zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

PublishIndex PublishIndex::load(const std::filesystem::path& file, std::string* problem) {
    PublishIndex index;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return index;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // Returns a new empty index rather than `index`, which may already hold records; `problem` may
    // be null.
    auto fail = [&](const std::string& why) {
        if (problem) {
            *problem = file.string() + " is damaged (" + why + "); every file is compressed again";
        }
        return PublishIndex();
    };
    if (!in || !std::getline(in, line) || line != "quarnel-publish index 1") {
        return fail("unknown header");
    }
    if (!std::getline(in, line) || line.rfind("newest ", 0) != 0) {
        return fail("no newest timestamp");
    }
    // The number conversions throw on text that is no number or is out of range; both end in the
    // single handler below.
    try {
        index.newest = bitsDouble(std::stoull(line.substr(7), nullptr, 16));
        while (std::getline(in, line)) {
            auto f = split(line, '\t', 8);
            if (f.size() != 8 || (f[0] != "f" && f[0] != "s")) {
                return fail("bad record");
            }
            IndexRecord r;
            r.self = f[0] == "s";
            r.sourceSize = std::stoull(f[1]);
            r.mtimeSec = std::stoll(f[2]);
            r.mtimeNsec = std::stoll(f[3]);
            if (!parseIndexHash(f[4], r.md5)) {
                return fail("bad digest");
            }
            r.compressedSize = std::stoull(f[5]);
            r.timestamp = std::stoull(f[6], nullptr, 16);
            index.records[f[7]] = r;
        }
    } catch (const std::exception&) {
        return fail("bad number");
    }
    // The loop ends alike at the end of the file and at a read error. Without this test a partly
    // read index would pass as complete.
    if (in.bad()) {
        return fail("read error");
    }
    return index;
}

std::string PublishIndex::serialize() const {
    std::ostringstream out;
    out << "quarnel-publish index 1\n";
    out << "newest " << hex64(doubleBits(newest)) << "\n";
    // The field order must match the positions load() reads, and the path must stay last. The map
    // keeps paths sorted, so equal records always give equal text.
    for (const auto& [path, r] : records) {
        out << (r.self ? "s" : "f") << '\t' << r.sourceSize << '\t' << r.mtimeSec << '\t'
            << r.mtimeNsec << '\t' << hashHex(r.md5) << '\t' << r.compressedSize << '\t'
            << hex64(r.timestamp) << '\t' << path << '\n';
    }
    return out.str();
}

}  // namespace quarnel
