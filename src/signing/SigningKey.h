#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "signing/UpdateKey.h"

namespace quarnel {

// Asked for the passphrase of an encrypted key file when one is needed; returns it, or nothing to
// give up (the load then fails with a message that says so).
using PassphraseSource = std::function<std::optional<std::string>()>;

// The operator's Ed25519 private key: made once, kept off the server, used to sign files.xml.
// A key file is a PEM private key (PKCS #8), encrypted with a passphrase (AES-256-CBC, key
// derived with PBKDF2) unless the operator asked for none, readable by its owner only (0600).
class SigningKey {
  public:
    // A new random key.
    static SigningKey generate();
    // Reads a key file; `passphrase` is called only for an encrypted one. Throws SigningError
    // naming the file when it cannot be read, is not an Ed25519 private key, or the passphrase is
    // wrong or missing.
    static SigningKey load(const std::filesystem::path& file, const PassphraseSource& passphrase);

    // Writes the key to a new file with mode 0600, encrypted when `passphrase` is given (it must
    // not be empty). Never replaces an existing file. Throws SigningError.
    void save(const std::filesystem::path& file,
              const std::optional<std::string>& passphrase) const;

    UpdateKey publicKey() const;
    // The Ed25519 signature of exactly `message`.
    std::array<std::uint8_t, UpdateKey::signatureSize> sign(std::string_view message) const;

  private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

}  // namespace quarnel
