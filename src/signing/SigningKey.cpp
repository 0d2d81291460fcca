/*
 * Makes, loads, stores and uses an Ed25519 private key through OpenSSL. A key comes from
 * generation or from a PEM file, is owned by the SigningKey object from then on, and can be saved,
 * asked for its public half or used to sign. OpenSSL failures are turned into SigningError with
 * the library's reason, which is fetched before other OpenSSL calls can change the error queue.
 * Loading passes a small request record through OpenSSL's passphrase callback to learn afterwards
 * why decryption failed.
 */
#include "signing/SigningKey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "signing/SigningError.h"

namespace quarnel {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// OpenSSL's reason for the last failure, and an empty queue afterwards.
std::string openSslReason() {
    // Takes the newest entry, and clearing the queue afterwards keeps this failure from being
    // reported as the reason for a later one.
    const unsigned long code = ERR_peek_last_error();
    const char* text = code ? ERR_reason_error_string(code) : nullptr;
    std::string reason = text ? text : "unknown OpenSSL error";
    ERR_clear_error();
    return reason;
}

// Holds a secret and wipes it when it goes away.
struct Secret {
    std::string text;
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Shared by load and the callback. `asked` means that the file is encrypted, and `given` that a
// passphrase was handed over; together they select the error message in load.
struct PassphraseRequest {
    const PassphraseSource* source;
    bool asked = false;
    bool given = false;
};

// OpenSSL calls this when the PEM data is encrypted. It expects the passphrase in `buffer` and its
// length as the result, without a terminating zero; -1 makes the read fail.
int passphraseCallback(char* buffer, int size, int /*rwflag*/, void* user) {
    auto& request = *static_cast<PassphraseRequest*>(user);
    request.asked = true;
    // Covers both a null pointer and an empty std::function, which would throw when called.
    if (!request.source || !*request.source) {
        return -1;
    }
    std::optional<std::string> answer = (*request.source)();
    if (!answer) {
        return -1;
    }
    Secret secret{std::move(*answer)};
    // A passphrase longer than the buffer is refused instead of being shortened, since a shortened
    // one would be a different passphrase.
    if (secret.text.size() > static_cast<std::size_t>(size)) {
        return -1;
    }
    request.given = true;
    std::memcpy(buffer, secret.text.data(), secret.text.size());
    return static_cast<int>(secret.text.size());
}

}  // namespace

SigningKey SigningKey::generate() {
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        throw SigningError("cannot make an Ed25519 key: " + openSslReason());
    }
    return SigningKey(key);
}

SigningKey SigningKey::load(const std::filesystem::path& file, const PassphraseSource& passphrase) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SigningError("cannot read the key file " + file.string() + ": " +
                           std::strerror(errno));
    }
    Secret pem{std::string(std::istreambuf_iterator<char>(in), {})};
    if (in.bad()) {
        throw SigningError("cannot read the key file " + file.string());
    }
    // The BIO reads straight from `pem` without copying, so `pem` has to outlive it; being
    // declared earlier, it is destroyed later.
    const Bio bio(BIO_new_mem_buf(pem.text.data(), static_cast<int>(pem.text.size())));
    PassphraseRequest request{&passphrase};
    EVP_PKEY* key =
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &passphraseCallback, &request) : nullptr;
    if (!key) {
        const std::string reason = openSslReason();
        if (request.asked && !request.given) {
            throw SigningError("the key file " + file.string() +
                               " is encrypted and no passphrase was given");
        }
        if (request.asked) {
            throw SigningError("cannot decrypt the key file " + file.string() +
                               ": wrong passphrase (" + reason + ")");
        }
        throw SigningError("the key file " + file.string() + " is not a PEM private key (" +
                           reason + ")");
    }
    // Ownership is taken before the type check, so the key is freed when that check throws.
    SigningKey result(key);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        throw SigningError("the key file " + file.string() + " holds a key that is not Ed25519");
    }
    return result;
}

void SigningKey::save(const std::filesystem::path& file,
                      const std::optional<std::string>& passphrase) const {
    if (passphrase && passphrase->empty()) {
        throw SigningError("an empty passphrase does not protect the key file " + file.string());
    }
    const Bio bio(BIO_new(BIO_s_mem()));
    // Both branches write PKCS #8 PEM. With a cipher the passphrase is passed directly, so no
    // callback is needed.
    const bool written =
        bio && (passphrase ? PEM_write_bio_PKCS8PrivateKey(
                                 bio.get(), key_.get(), EVP_aes_256_cbc(), passphrase->data(),
                                 static_cast<int>(passphrase->size()), nullptr, nullptr) == 1
                           : PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0,
                                                      nullptr, nullptr) == 1);
    if (!written) {
        throw SigningError("cannot encode the key for " + file.string() + ": " + openSslReason());
    }
    // `data` points into the BIO's own buffer, so it is usable only while `bio` lives and wiping
    // it below clears the encoded key itself.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // O_EXCL makes the existence check and the creation one step, so no other process can slip a
    // file in between. The mode is set at creation, so the key is at no time readable by others.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // errno is saved first because building the message may change it.
        const int err = errno;
        throw SigningError("cannot create the key file " + file.string() + ": " +
                           (err == EEXIST
                                ? std::string("it exists already; a key is never replaced")
                                : std::string(std::strerror(err))));
    }
    // write may take fewer bytes than offered, so the loop continues from `done`; an interrupted
    // call is simply repeated.
    long done = 0;
    int err = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        done += n;
    }
    // Flushing and closing can report write errors that write did not. The first error is kept,
    // and close runs in every case so that the descriptor is released.
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    OPENSSL_cleanse(data, static_cast<std::size_t>(length));
    // A partial file is removed: it would be no usable key, and O_EXCL would make the next attempt
    // fail on it.
    if (err != 0) {
        ::unlink(file.c_str());
        throw SigningError("cannot write the key file " + file.string() + ": " +
                           std::strerror(err));
    }
}

UpdateKey SigningKey::publicKey() const {
    UpdateKey key;
    // Goes in as the room available and comes back as the bytes written; anything but 32 is an
    // error.
    std::size_t length = key.bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), key.bytes.data(), &length) != 1 ||
        length != key.bytes.size()) {
        throw SigningError("cannot read the public half of the key: " + openSslReason());
    }
    return key;
}

std::array<std::uint8_t, UpdateKey::signatureSize> SigningKey::sign(
    std::string_view message) const {
    std::array<std::uint8_t, UpdateKey::signatureSize> signature{};
    std::size_t length = signature.size();
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the whole message goes through the
    // one-shot call instead of being fed in pieces.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.size()) {
        throw SigningError("cannot sign: " + openSslReason());
    }
    return signature;
}

}  // namespace quarnel
