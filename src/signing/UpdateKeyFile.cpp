/*
 * Turns the contents of a public key file into an UpdateKey. Reading collects a bounded number of
 * bytes and hands them to the parser, which tries the forms in a fixed order: size limit, private
 * key marker, one-line text, then PEM. A form that does not match falls through to the next, while
 * a PEM block that is recognised but unusable ends with its own message.
 */
#include "signing/UpdateKeyFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "signing/SigningError.h"

namespace quarnel {

namespace {

constexpr std::size_t maxKeyFileSize = 64 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

}  // namespace

UpdateKey parseUpdateKeyFile(std::string_view bytes, const std::string& name) {
    if (bytes.size() > maxKeyFileSize) {
        throw SigningError(name + " is too large to be a public key");
    }
    // The marker is the tail shared by the PEM header lines of plain and encrypted private keys.
    // It is tested before any parsing, so a file holding both halves is refused too.
    if (bytes.find("PRIVATE KEY-----") != std::string_view::npos) {
        throw SigningError(name +
                           " holds a private key; give the public key instead (the line that "
                           "quarnel-publish --keygen printed)");
    }
    if (std::optional<UpdateKey> key = UpdateKey::fromText(bytes)) {
        return *key;
    }
    if (bytes.find("-----BEGIN PUBLIC KEY-----") != std::string_view::npos) {
        // The size limit above keeps the length well within an int.
        const std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
            bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        // Clears the queue on success as well, so that nothing left by the PEM reader shows up in
        // a later OpenSSL call.
        ERR_clear_error();
        if (!pkey) {
            throw SigningError(name + " holds a damaged PEM public key");
        }
        if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
            throw SigningError(name + " holds a public key that is not Ed25519");
        }
        UpdateKey key;
        std::size_t length = key.bytes.size();
        if (EVP_PKEY_get_raw_public_key(pkey.get(), key.bytes.data(), &length) != 1 ||
            length != key.bytes.size()) {
            ERR_clear_error();
            throw SigningError(name + " holds an Ed25519 key that cannot be read");
        }
        return key;
    }
    throw SigningError(name +
                       " is not a public key: expected the line \"ed25519 BASE64\" that "
                       "quarnel-publish --keygen printed, or a PEM public key");
}

UpdateKey readUpdateKeyFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SigningError("cannot read the public key file " + file.string() + ": " +
                           std::strerror(errno));
    }
    std::string bytes;
    char buffer[4096];
    // The last read usually comes up short and fails, but its bytes still count: a file of 5000
    // bytes gives 4096 and then 904, and the next read gives 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Stops just past the limit instead of reading a huge file to its end; the parser then
        // refuses it by size.
        if (bytes.size() > maxKeyFileSize) {
            break;
        }
    }
    // Reaching the end of the file also sets the fail state, so only bad() tells a real read error
    // apart.
    if (in.bad()) {
        throw SigningError("cannot read the public key file " + file.string());
    }
    return parseUpdateKeyFile(bytes, "the public key file " + file.string());
}

}  // namespace quarnel
