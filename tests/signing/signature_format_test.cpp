// The pieces of signed update lists: base64, the public key text, the files.xml.sig format and
// the check a launcher makes, and the newest timestamp a list names.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include "engine/job/checkSignedManifest.h"
#include "signing/Base64.h"
#include "signing/ManifestSignature.h"
#include "signing/SigningKey.h"
#include "signing/UpdateKey.h"

using namespace quarnel;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Writes the bit pattern of a double as 16 hex digits, the form of the timestamp attributes, so a
// list carries the exact value: 45000.5 becomes 40E5F91000000000. The buffer has room for the
// digits and the closing null.
std::string hex64(double value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llX",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return buffer;
}

// These exact bytes are what the tests sign. Some tests search the text for its first line feed
// and for "<normal" to change it there, so both have to stay in it.
const std::string manifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
    "  <normal path=\"a.txt\" size=\"40\" hash=\"764efa883dda1e11db47671c4a3bbd9e\" "
    "timestamp=\"40E6A466F8243507\"/>\n</files>\n";

}  // namespace

TEST(Base64, RoundTripsAndAcceptsOnlyTheOneCanonicalText) {
    // Lengths 0 to 6 cover every remainder of a division by three, and with it texts that end in
    // no, one or two padding signs.
    for (std::string_view text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const std::string encoded = base64Encode(bytesOf(text));
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
    }
    // The fixed texts catch an encoder and a decoder that agree with each other but not with
    // standard base64.
    EXPECT_EQ(base64Encode(bytesOf("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64Encode(bytesOf("fo")), "Zm8=");
    // Each of these differs from a valid text in one way a lenient decoder lets through.
    for (const char* bad : {"Zm8", "Zm8==", "Zm9=", "Zg=a", "Z===", "Zm 8=", "Zm8=\n", "Zm-8",
                            "=Zm8", "Zm8=Zm8=", "Zh=="}) {
        // "Zh==" carries the same byte as "Zg==", the letter f, but its four unused bits are 0001
        // instead of zero. "Zm9=" repeats "fo" in the same way with unused bits 01. Accepting them
        // would give one value several texts.
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

TEST(UpdateKey, TextFormIsStrictButToleratesTheLineEnd) {
    const UpdateKey key = SigningKey::generate().publicKey();
    const std::string text = key.text();
    // The algorithm name and its space take 8 characters, and the 32 key bytes take 44 in base64.
    ASSERT_EQ(text.size(), 8u + 44u);
    EXPECT_EQ(UpdateKey::fromText(text), key);
    EXPECT_EQ(UpdateKey::fromText(text + "\n"), key);
    EXPECT_EQ(UpdateKey::fromText("  " + text + "\r\n"), key);

    const std::string body = text.substr(8);
    // The key cut to 40 characters is still valid base64, ten whole groups or 30 bytes, so it is
    // the key length that has to refuse it.
    for (const std::string& bad : {
             "ed25519" + body,                       // no space
             "ed25519  " + body,                     // two spaces
             "ED25519 " + body,                      // algorithm in capitals
             "rsa " + body,                          // another algorithm
             "ed25519 " + body.substr(0, 40),        // cut short
             "ed25519 " + body + "AAAA",             // 35 bytes
             "ed25519 " + body + " trailing words",  // something after the key
             std::string(),                          // nothing
         }) {
        EXPECT_FALSE(UpdateKey::fromText(bad)) << bad;
    }
}

TEST(ManifestSignature, SerializedSignatureParsesBackAndVerifies) {
    const SigningKey first = SigningKey::generate();
    const SigningKey second = SigningKey::generate();
    ManifestSignature signature;
    signature.lines.push_back({first.publicKey(), first.sign(manifest)});
    signature.lines.push_back({second.publicKey(), second.sign(manifest)});
    const std::string text = signature.serialize();
    // A reverse search from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("quarnel-signature 1\ned25519 ", 0), 0u) << text;

    const auto parsed = ManifestSignature::parse(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->lines.size(), 2u);
    EXPECT_EQ(parsed->serialize(), text);
    // While an operator moves to a new key, launchers with either key accept the list.
    EXPECT_EQ(checkManifestSignature(manifest, text, first.publicKey()), SignatureCheck::Valid);
    EXPECT_EQ(checkManifestSignature(manifest, text, second.publicKey()), SignatureCheck::Valid);

    // CR LF line ends (a host that rewrote the text file) read the same.
    std::string crlf;
    // Only the signature file is rewritten. The list keeps its line feeds, because its own bytes
    // are what was signed.
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(checkManifestSignature(manifest, crlf, first.publicKey()), SignatureCheck::Valid);
}

TEST(ManifestSignature, EveryCutOfAValidFileIsRefused) {
    const SigningKey key = SigningKey::generate();
    ManifestSignature signature;
    signature.lines.push_back({key.publicKey(), key.sign(manifest)});
    const std::string text = signature.serialize();
    // The longest cut drops nothing but the last line feed, so a file without its closing line end
    // is refused too.
    for (std::size_t length = 0; length < text.size(); ++length) {
        std::string problem;
        EXPECT_FALSE(ManifestSignature::parse(text.substr(0, length), &problem))
            << "cut at " << length;
        EXPECT_FALSE(problem.empty());
        // Even the empty text of length 0 counts as Malformed; Missing is the answer for
        // std::nullopt, when there is no file.
        EXPECT_EQ(checkManifestSignature(manifest, text.substr(0, length), key.publicKey()),
                  SignatureCheck::Malformed);
    }
}

TEST(ManifestSignature, MalformedFilesAreRefused) {
    const SigningKey key = SigningKey::generate();
    const std::string keyText = key.publicKey().text();
    // Put together by hand in the form of a good line, so that a case can spoil one part of it and
    // leave the rest valid.
    const std::string line = keyText + ' ' + base64Encode(key.sign(manifest));
    struct Case {
        const char* name;
        std::string text;
    };
    // A signature has 64 bytes, so 63 and 65 miss it by one on either side. 65 bytes encode to 88
    // characters, just as 64 do, so the length of the text cannot tell those two apart.
    const std::vector<Case> cases = {
        {"no signature line", "quarnel-signature 1\n"},
        {"other version", "quarnel-signature 2\n" + line + "\n"},
        {"no header", line + "\n"},
        {"empty line", "quarnel-signature 1\n" + line + "\n\n"},
        {"key named twice", "quarnel-signature 1\n" + line + "\n" + line + "\n"},
        {"signature of 63 bytes", "quarnel-signature 1\n" + keyText + ' ' +
                                      base64Encode(std::vector<std::uint8_t>(63, 7)) + "\n"},
        {"signature of 65 bytes", "quarnel-signature 1\n" + keyText + ' ' +
                                      base64Encode(std::vector<std::uint8_t>(65, 7)) + "\n"},
        {"two spaces",
         "quarnel-signature 1\n" + keyText + "  " + base64Encode(key.sign(manifest)) + "\n"},
        {"an HTML error page", "<html><body>404 Not Found</body></html>\n"},
        {"too large", "quarnel-signature 1\n" + line + "\n" + std::string(70000, '#')},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ManifestSignature::parse(c.text)) << c.name;
        EXPECT_EQ(checkManifestSignature(manifest, c.text, key.publicKey()),
                  SignatureCheck::Malformed)
            << c.name;
    }
}

TEST(ManifestSignature, CheckNamesWhatIsWrong) {
    const SigningKey key = SigningKey::generate();
    const SigningKey other = SigningKey::generate();
    ManifestSignature signature;
    signature.lines.push_back({key.publicKey(), key.sign(manifest)});
    const std::string text = signature.serialize();

    EXPECT_EQ(checkManifestSignature(manifest, std::nullopt, key.publicKey()),
              SignatureCheck::Missing);
    // The file is whole and its signature is good, but no line names this key. That gets an answer
    // of its own, apart from a signature that fails.
    EXPECT_EQ(checkManifestSignature(manifest, text, other.publicKey()), SignatureCheck::OtherKey);

    // Any change of the list, even one byte of white space, breaks the signature.
    std::string changed = manifest;
    changed.insert(changed.find("<normal"), " ");
    EXPECT_EQ(checkManifestSignature(changed, text, key.publicKey()), SignatureCheck::Mismatch);
    std::string crlf = manifest;
    // One changed line end is enough. The signature file may arrive with CR LF, the signed list
    // may not.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    EXPECT_EQ(checkManifestSignature(crlf, text, key.publicKey()), SignatureCheck::Mismatch);

    // A file that names the launcher's key over another key's signature does not pass.
    ManifestSignature borrowed;
    // The signature is a genuine one over the same list, so it fails only because it is checked
    // with the key named on its line.
    borrowed.lines.push_back({key.publicKey(), other.sign(manifest)});
    EXPECT_EQ(checkManifestSignature(manifest, borrowed.serialize(), key.publicKey()),
              SignatureCheck::Mismatch);

    // A flipped bit anywhere in the signature fails it.
    for (std::size_t bit = 0; bit < 64 * 8; bit += 37) {
        // Each round starts from a fresh copy, so exactly one bit differs from the good signature.
        ManifestSignature flipped = signature;
        flipped.lines[0].signature[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(checkManifestSignature(manifest, flipped.serialize(), key.publicKey()),
                  SignatureCheck::Mismatch)
            << "bit " << bit;
    }
}

TEST(ManifestNewestTimestamp, EntriesAndTheRootMarkCountTheSelfEntryAndGarbageDoNot) {
    // The root text is pasted directly after "<files", so an attribute passed in has to bring its
    // own leading space.
    const auto list = [](const std::string& root, const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<files" + root + ">\n" + body + "</files>\n";
    };
    const auto entry = [](const char* path, double t) {
        return std::string("<normal path=\"") + path + "\" hash=\"" + std::string(32, '0') +
               "\" timestamp=\"" + hex64(t) + "\"/>\n";
    };
    struct Case {
        const char* name;
        std::string xml;
        double newest;
    };
    // The values are chosen so that a wrong rule shows in the result. In the first case the newest
    // entry stands in the middle, so taking the first or the last one fails. The self element's
    // 48000 lies above the entry's 45000.5 and would win if it counted. The malformed timestamp
    // has 17 digits, one too many, and the valid entry after it must still be read.
    const std::vector<Case> cases = {
        {"entries", list("", entry("a", 45000.5) + entry("b", 45100.25) + entry("c", 44000)),
         45100.25},
        {"root mark above the entries",
         list(" newest=\"" + hex64(46000.0) + "\"", entry("a", 45000.5)), 46000.0},
        {"root mark below the entries",
         list(" newest=\"" + hex64(40000.0) + "\"", entry("a", 45000.5)), 45000.5},
        {"critical entries count",
         list("", "<critical path=\"x\" hash=\"" + std::string(32, '0') + "\" timestamp=\"" +
                      hex64(47000.0) + "\"/>\n" + entry("a", 45000.5)),
         47000.0},
        {"a first self element is not an entry",
         list("", "<self path=\"l\" hash=\"" + std::string(32, '0') + "\" timestamp=\"" +
                      hex64(48000.0) + "\"/>\n" + entry("a", 45000.5)),
         45000.5},
        {"no timestamps", list("", "<normal path=\"a\" hash=\"" + std::string(32, '0') + "\"/>\n"),
         0.0},
        {"malformed timestamps are skipped",
         list(" newest=\"xyz\"",
              "<normal path=\"a\" timestamp=\"12345678901234567\"/>\n" + entry("b", 42000.0)),
         42000.0},
        {"not XML", "<files><normal", 0.0},
    };
    for (const Case& c : cases) {
        // Exact comparison of doubles is right here, since the values travel as bit patterns and
        // are never rounded. Text that is not XML gives 0, the same as a list without timestamps.
        EXPECT_EQ(manifestNewestTimestamp(c.xml), c.newest) << c.name;
    }
}
