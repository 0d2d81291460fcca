/*
 * Builds a small certificate authority by running the openssl command line. The constructor
 * creates the self-signed CA certificate and key, then the files that "openssl ca" works from:
 * index, serial number, output folder and configuration. issue() makes a key and a request, writes
 * the extensions and has the authority sign them. Signing updates the index and serial files in
 * dir_, so calls to issue() on one object must not overlap.
 */
#include "reliability/TestAuthority.h"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "support/GameFolder.h"
#include "support/RunProgram.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

// A nonzero exit becomes an exception with the command and its output, so the callers need no
// checks and never go on with a file that openssl failed to make.
void openssl(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.workDir = dir;
    options.timeout = std::chrono::seconds(60);
    const RunResult result = runProgram(argv, options);
    if (result.exitCode != 0) {
        std::string line;
        for (const auto& a : argv) {
            line += a + " ";
        }
        throw std::runtime_error("openssl failed: " + line + "\n" + result.out + result.err);
    }
}

// openssl ca's time format, in UTC.
std::string caTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    // Fourteen digits and a Z, 15 characters with a four-digit year, so the buffer has ample room.
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

}  // namespace

// The paths are built from the member dir_, not from the parameter, which has been moved from;
// dir_ must therefore be declared before certificate_ and key_.
TestAuthority::TestAuthority(fs::path dir, const std::string& commonName)
    : dir_(std::move(dir)), certificate_(dir_ / "ca.pem"), key_(dir_ / "ca.key") {
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key_.string(), "-out", certificate_.string(), "-days", "30", "-subj",
             "/CN=" + commonName, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"},
            dir_);
    fs::create_directories(dir_ / "issued");
    // "openssl ca" needs an existing index file, and an empty one means that nothing has been
    // issued. The serial file holds a hexadecimal number, so the first certificate gets 0x1000.
    writeFileBytes(dir_ / "index.txt", "");
    writeFileBytes(dir_ / "serial", "1000\n");
    // unique_subject = no lets the same name be issued more than once. With copy_extensions =
    // none, extensions in a request are ignored and only those that issue() passes with -extfile
    // count.
    writeFileBytes(dir_ / "ca.cnf",
                   "[ca]\n"
                   "default_ca = test_ca\n"
                   "[test_ca]\n"
                   "dir = " +
                       dir_.string() +
                       "\n"
                       "database = $dir/index.txt\n"
                       "new_certs_dir = $dir/issued\n"
                       "certificate = $dir/ca.pem\n"
                       "private_key = $dir/ca.key\n"
                       "serial = $dir/serial\n"
                       "default_md = sha256\n"
                       "policy = any_name\n"
                       "unique_subject = no\n"
                       "copy_extensions = none\n"
                       "[any_name]\n"
                       "commonName = supplied\n");
}

TestAuthority::Leaf TestAuthority::issue(const std::string& name, const std::string& subjectAltName,
                                         Validity validity) {
    // All file names derive from the name, so issuing the same name again replaces the earlier key
    // and certificate on disk.
    Leaf leaf{dir_ / (name + ".pem"), dir_ / (name + ".key")};
    const fs::path request = dir_ / (name + ".csr");
    const fs::path extensions = dir_ / (name + ".ext");
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", leaf.key.string(), "-out", request.string(), "-subj", "/CN=" + name},
            dir_);
    // subjectAltName is inserted as it stands, so it must be in openssl's own form, such as
    // DNS:localhost or IP:127.0.0.1.
    writeFileBytes(extensions,
                   "[leaf]\n"
                   "basicConstraints = CA:FALSE\n"
                   "keyUsage = critical, digitalSignature, keyEncipherment\n"
                   "extendedKeyUsage = serverAuth\n"
                   "subjectAltName = " +
                       subjectAltName + "\n");
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto day = hours(24);
    // Starting a day back keeps the certificate valid from the first moment, even if clocks differ
    // a little.
    system_clock::time_point from = now - day;
    system_clock::time_point until = now + 30 * day;
    // The expired range ended 30 days ago and the future one starts in 30 days, both far enough
    // from now that clock differences cannot change the outcome.
    if (validity == Validity::Expired) {
        from = now - 60 * day;
        until = now - 30 * day;
    } else if (validity == Validity::NotYetValid) {
        from = now + 30 * day;
        until = now + 60 * day;
    }
    // The explicit start and end dates allow ranges that do not include the present. -batch
    // suppresses the confirmation questions, which would otherwise wait for input, and -notext
    // leaves out the readable dump before the PEM block.
    openssl({"ca", "-batch", "-notext", "-config", (dir_ / "ca.cnf").string(), "-extfile",
             extensions.string(), "-extensions", "leaf", "-startdate", caTime(from), "-enddate",
             caTime(until), "-in", request.string(), "-out", leaf.certificate.string()},
            dir_);
    return leaf;
}

}  // namespace quarnel::test
