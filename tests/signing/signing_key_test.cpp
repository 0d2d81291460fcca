// Key files: the operator's private key (made, saved, read back, refused) and the public key files
// that skelder and quarnel-update read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "signing/ManifestSignature.h"
#include "signing/SigningError.h"
#include "signing/SigningKey.h"
#include "signing/UpdateKeyFile.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

PassphraseSource answer(std::optional<std::string> text, int* asked = nullptr) {
    return [text, asked]() {
        if (asked) {
            ++*asked;
        }
        return text;
    };
}

std::string messageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SigningError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(SigningKey, SavedKeyReadsBackAndSignsTheSame) {
    TempDir dir;
    const SigningKey key = SigningKey::generate();
    key.save(dir / "plain.pem", std::nullopt);
    key.save(dir / "locked.pem", std::string("correct horse"));

    for (const char* name : {"plain.pem", "locked.pem"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_NE(readFileBytes(dir / "plain.pem").find("-----BEGIN PRIVATE KEY-----"),
              std::string::npos);
    const std::string locked = readFileBytes(dir / "locked.pem");
    EXPECT_NE(locked.find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);

    int asked = 0;
    const SigningKey plain = SigningKey::load(dir / "plain.pem", answer("unused", &asked));
    EXPECT_EQ(asked, 0);  // an unencrypted key asks for nothing
    const SigningKey unlocked =
        SigningKey::load(dir / "locked.pem", answer(std::string("correct horse"), &asked));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(plain.publicKey(), key.publicKey());
    EXPECT_EQ(unlocked.publicKey(), key.publicKey());
    // Ed25519 signatures are deterministic: the same key signs the same bytes the same way.
    EXPECT_EQ(unlocked.sign("list"), key.sign("list"));
}

TEST(SigningKey, RefusalsNameTheFileAndTheReason) {
    TempDir dir;
    const SigningKey key = SigningKey::generate();
    key.save(dir / "locked.pem", std::string("secret"));
    writeFileBytes(dir / "garbage.pem", "not a key\n");
    writeFileBytes(dir / "public.pem",
                   "-----BEGIN PUBLIC KEY-----\n"
                   "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                   "-----END PUBLIC KEY-----\n");
    struct Case {
        const char* name;
        std::function<void()> fn;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"wrong passphrase",
         [&] { SigningKey::load(dir / "locked.pem", answer(std::string("guess"))); },
         "wrong passphrase"},
        {"no passphrase given", [&] { SigningKey::load(dir / "locked.pem", answer(std::nullopt)); },
         "no passphrase was given"},
        {"not a key", [&] { SigningKey::load(dir / "garbage.pem", answer(std::nullopt)); },
         "not a PEM private key"},
        {"a public key", [&] { SigningKey::load(dir / "public.pem", answer(std::nullopt)); },
         "not a PEM private key"},
        {"missing file", [&] { SigningKey::load(dir / "absent.pem", answer(std::nullopt)); },
         "cannot read the key file"},
        {"existing file is never replaced", [&] { key.save(dir / "locked.pem", std::nullopt); },
         "exists already"},
        {"empty passphrase", [&] { key.save(dir / "empty.pem", std::string()); },
         "empty passphrase"},
    };
    for (const Case& c : cases) {
        const std::string message = messageOf(c.fn);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
    // The refused save left the existing key alone and made no empty-passphrase file.
    EXPECT_EQ(SigningKey::load(dir / "locked.pem", answer(std::string("secret"))).publicKey(),
              key.publicKey());
    EXPECT_FALSE(fs::exists(dir / "empty.pem"));
}

TEST(SigningKey, AKeyOfAnotherTypeIsRefused) {
    TempDir dir;
    const RunResult made =
        runProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-out", (dir / "ec.pem").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(messageOf([&] {
                  SigningKey::load(dir / "ec.pem", answer(std::nullopt));
              }).find("not Ed25519"),
              std::string::npos);
}

TEST(UpdateKeyFile, ReadsTheTextLineAndPemAndRefusesPrivateKeys) {
    TempDir dir;
    const SigningKey key = SigningKey::generate();
    key.save(dir / "key.pem", std::nullopt);
    writeFileBytes(dir / "key.pub", key.publicKey().text() + "\n");
    const RunResult pem = runProgram({"openssl", "pkey", "-in", (dir / "key.pem").string(),
                                      "-pubout", "-out", (dir / "key.pub.pem").string()});
    ASSERT_EQ(pem.exitCode, 0) << pem.err;
    EXPECT_EQ(readUpdateKeyFile(dir / "key.pub"), key.publicKey());
    EXPECT_EQ(readUpdateKeyFile(dir / "key.pub.pem"), key.publicKey());

    const RunResult ec = runProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                     "ec_paramgen_curve:P-256", "-out", (dir / "ec.pem").string()});
    ASSERT_EQ(ec.exitCode, 0) << ec.err;
    ASSERT_EQ(runProgram({"openssl", "pkey", "-in", (dir / "ec.pem").string(), "-pubout", "-out",
                          (dir / "ec.pub.pem").string()})
                  .exitCode,
              0);
    writeFileBytes(dir / "words.txt", "my key is in the other file\n");
    struct Case {
        const char* file;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{"key.pem", "holds a private key"},
                                           {"ec.pub.pem", "not Ed25519"},
                                           {"words.txt", "is not a public key"},
                                           {"absent.pub", "cannot read"}}) {
        const std::string message = messageOf([&] { readUpdateKeyFile(dir / c.file); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.file << ": " << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
    }
}

TEST(ManifestSignature, OpenSslVerifiesOurSignatures) {
    // Operators can check a published list with OpenSSL alone.
    TempDir dir;
    const SigningKey key = SigningKey::generate();
    key.save(dir / "key.pem", std::nullopt);
    const std::string list = "<files>\n  <normal path=\"a\"/>\n</files>\n";
    writeFileBytes(dir / "files.xml", list);
    const auto signature = key.sign(list);
    writeFileBytes(dir / "files.xml.sig.bin", std::string(signature.begin(), signature.end()));
    ASSERT_EQ(runProgram({"openssl", "pkey", "-in", (dir / "key.pem").string(), "-pubout", "-out",
                          (dir / "key.pub.pem").string()})
                  .exitCode,
              0);
    const RunResult verify =
        runProgram({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                    (dir / "key.pub.pem").string(), "-rawin", "-in", (dir / "files.xml").string(),
                    "-sigfile", (dir / "files.xml.sig.bin").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
}
