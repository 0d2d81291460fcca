#pragma once

#include <filesystem>
#include <string>

namespace quarnel::test {

// A certificate authority for tests, made with the openssl command in a folder of the test's own:
// its certificate is handed to the engine as the only trusted authority (the machine's trust
// store is never touched). It issues server certificates for given names and validity periods.
class TestAuthority {
  public:
    enum class Validity { Current, Expired, NotYetValid };

    struct Leaf {
        std::filesystem::path certificate;  // PEM
        std::filesystem::path key;          // PEM, unencrypted
    };

    // Creates the authority's key and self-signed certificate in `dir` (which must exist).
    TestAuthority(std::filesystem::path dir, const std::string& commonName);

    const std::filesystem::path& certificate() const { return certificate_; }

    // A server certificate signed by this authority. `subjectAltName` in openssl's form, for
    // instance "IP:127.0.0.1" or "DNS:wrong.example".
    Leaf issue(const std::string& name, const std::string& subjectAltName, Validity validity);

  private:
    std::filesystem::path dir_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

}  // namespace quarnel::test
