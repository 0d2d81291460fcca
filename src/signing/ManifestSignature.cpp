/*
 * Reads, writes and evaluates the detached signature text of an update list. Parsing consumes the
 * text line by line from the front, checks the header first and then turns each further line into
 * a key and a signature, stopping at the first fault. The check parses the file, picks the line of
 * the caller's key and only then does the cryptographic verification, so each way of failing gets
 * its own result. Parsing alone verifies no signature.
 */
#include "signing/ManifestSignature.h"

#include <algorithm>

#include "signing/Base64.h"

namespace quarnel {

namespace {

// Lets parse report and leave in one statement; `problem` may be null, and the reason is then
// dropped.
std::optional<ManifestSignature> refuse(std::string* problem, std::string reason) {
    if (problem) {
        *problem = std::move(reason);
    }
    return std::nullopt;
}

// Splits off the next line; false when the text does not end with a line end.
bool nextLine(std::string_view& text, std::string_view& line) {
    // A text without a line end is left untouched and counts as cut off, so a file truncated
    // within its last line is not accepted.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return false;
    }
    line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    text.remove_prefix(end + 1);
    return true;
}

}  // namespace

std::optional<ManifestSignature> ManifestSignature::parse(std::string_view text,
                                                          std::string* problem) {
    if (text.size() > maxSize) {
        return refuse(problem, "larger than " + std::to_string(maxSize) + " bytes");
    }
    std::string_view line;
    if (!nextLine(text, line) || line != header) {
        return refuse(problem, "does not start with the line \"" + std::string(header) + "\"");
    }
    ManifestSignature result;
    int number = 1;
    while (!text.empty()) {
        ++number;
        const std::string where = "line " + std::to_string(number);
        if (!nextLine(text, line)) {
            return refuse(problem, where + " is cut off");
        }
        // The key's text form contains a space itself, so the split is at the last one: "ed25519 K
        // S" becomes "ed25519 K" and "S".
        const std::size_t gap = line.rfind(' ');
        if (gap == std::string_view::npos) {
            return refuse(problem, where + " is not a key and a signature");
        }
        const std::optional<UpdateKey> key = UpdateKey::fromText(line.substr(0, gap));
        // fromText tolerates white space around a key. Comparing with the key's own text form
        // rules that out here, so extra spaces before the signature are refused.
        if (!key || line.substr(0, gap) != key->text()) {
            return refuse(problem, where + " does not start with an ed25519 key");
        }
        const auto signature = base64Decode(line.substr(gap + 1));
        if (!signature || signature->size() != UpdateKey::signatureSize) {
            return refuse(problem, where + " does not hold a whole 64-byte signature");
        }
        // With one line per key, lineOf has a single possible answer and the order of the lines
        // does not matter.
        if (result.lineOf(*key)) {
            return refuse(problem, where + " names a key a second time");
        }
        Line entry{*key, {}};
        std::copy(signature->begin(), signature->end(), entry.signature.begin());
        result.lines.push_back(entry);
    }
    if (result.lines.empty()) {
        return refuse(problem, "holds no signature");
    }
    return result;
}

std::string ManifestSignature::serialize() const {
    std::string text(header);
    text += '\n';
    for (const Line& line : lines) {
        text += line.key.text() + ' ' + base64Encode(line.signature) + '\n';
    }
    return text;
}

// The pointer refers into `lines`: it is valid only while this object lives and its vector is not
// changed.
const ManifestSignature::Line* ManifestSignature::lineOf(const UpdateKey& key) const {
    const auto found =
        std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.key == key; });
    return found == lines.end() ? nullptr : &*found;
}

SignatureCheck checkManifestSignature(std::string_view manifest,
                                      const std::optional<std::string>& signatureFile,
                                      const UpdateKey& key) {
    if (!signatureFile) {
        return SignatureCheck::Missing;
    }
    const std::optional<ManifestSignature> signature = ManifestSignature::parse(*signatureFile);
    if (!signature) {
        return SignatureCheck::Malformed;
    }
    // The search uses the caller's key, and verification below uses that same key, so a file
    // signed only by other keys ends as OtherKey whatever its signatures are worth.
    const ManifestSignature::Line* line = signature->lineOf(key);
    if (!line) {
        return SignatureCheck::OtherKey;
    }
    return key.verify(manifest, line->signature) ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

std::string describe(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "signed by the game's key";
        case SignatureCheck::Missing:
            return "no signature file";
        case SignatureCheck::Malformed:
            return "damaged signature file";
        case SignatureCheck::OtherKey:
            return "signed by another key";
        case SignatureCheck::Mismatch:
            return "signature does not match the list";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

}  // namespace quarnel
