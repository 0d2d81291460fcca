// The mirror list beside the update list (mirrors.txt, announced on the list's root): read from
// the server in use once the list is accepted, its addresses added to the job's mirrors; with
// the operator's key only a list signed by it is taken. A list that cannot be used is told and
// never ends the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/EngineHarness.h"
#include "engine/job/addListedMirrors.h"
#include "signing/ManifestSignature.h"
#include "signing/SigningKey.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string>& published() {
    static const std::map<std::string, std::string> files = {
        {"big.pak", "big " + xorshiftNoise(300000, 3)},
        {"a.txt", "alpha"},
    };
    return files;
}

std::string signatureOf(const SigningKey& key, const std::string& text) {
    ManifestSignature signature;
    signature.lines.push_back({key.publicKey(), key.sign(text)});
    return signature.serialize();
}

enum class Signed { No, Right, Missing, OtherText };

struct Row {
    const char* name;
    bool launcherKey;
    Signed mirrorsSigned;
    bool used;
    const char* told;  // part of the notice, or "" for none
};

}  // namespace

// The server in use answers the list and its mirror list but is busy for every file: the files
// come from the listed mirror where the list may be used; otherwise the busy server's failure
// stands, and the notice says why the list was not used.
TEST(MirrorListBesideTheList, AddsItsMirrorsWhereItMayBeUsed) {
    const std::vector<Row> rows = {
        {"no key: the plain list", false, Signed::No, true, ""},
        {"key: signed by it", true, Signed::Right, true, ""},
        {"key: no signature", true, Signed::Missing, false, "mirrors.txt"},
        {"key: the signature of other text", true, Signed::OtherText, false, "mirrors.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SigningKey key = SigningKey::generate();
        TempDir dir("quarnel-mirror-list");
        writeServerFolderWithLarge(dir.path(), published(), "big.pak");
        std::string list = readFileBytes(dir / "files.xml");
        list.replace(list.find("<files") + 6, 0, " mirrors=\"mirrors.txt\"");
        writeFileBytes(dir / "files.xml", list);
        writeFileBytes(dir / "files.xml.sig", signatureOf(key, list));
        FaultServer mirror([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
        const std::string mirrors = "# the copy in the other room\n" + mirror.baseUrl() + "\n";
        writeFileBytes(dir / "mirrors.txt", mirrors);
        if (row.mirrorsSigned == Signed::Right) {
            writeFileBytes(dir / "mirrors.txt.sig", signatureOf(key, mirrors));
        } else if (row.mirrorsSigned == Signed::OtherText) {
            writeFileBytes(dir / "mirrors.txt.sig", signatureOf(key, mirrors + "x"));
        }
        FaultServer busy([&](const HttpRequest& r) {
            if (r.path().starts_with("/files.xml") || r.path().starts_with("/mirrors.txt")) {
                return serveFolder(dir.path(), r);
            }
            return Reply::http(503, "busy\n");
        });
        EngineHarness h;
        h.context.retryPause = [](std::chrono::milliseconds) {};
        if (row.launcherKey) {
            h.context.updateKey = QByteArray::fromStdString(key.publicKey().text());
        }
        QStringList told;
        h.context.mirrorListNotice = [&told](const QString& reason) { told << reason; };

        const JobOutcome outcome = h.run(busy.baseUrl());
        if (row.used) {
            ASSERT_EQ(outcome, JobOutcome::Updated) << h.failureDetail.toStdString();
            EXPECT_TRUE(h.messages.boxes.empty()) << h.messages.dump();
            for (const auto& [path, content] : published()) {
                EXPECT_EQ(readFileBytes(h.game / path), content) << path;
            }
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        } else {
            EXPECT_EQ(outcome, JobOutcome::FetchFailed);
            EXPECT_EQ(mirror.requestCount(), 0u);
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told.front().contains(QString::fromLatin1(row.told)))
                << told.front().toStdString();
        }
    }
}

// A list that does not announce one is never asked for.
TEST(MirrorListBesideTheList, NotAskedWhereTheListAnnouncesNone) {
    TempDir dir("quarnel-mirror-list");
    writeServerFolderWithLarge(dir.path(), published(), "big.pak");
    writeFileBytes(dir / "mirrors.txt", "http://127.0.0.1:9/\n");
    FaultServer server([&](const HttpRequest& r) { return serveFolder(dir.path(), r); });
    EngineHarness h;
    ASSERT_EQ(h.run(server.baseUrl()), JobOutcome::Updated) << h.failureDetail.toStdString();
    for (const HttpRequest& r : server.requests()) {
        EXPECT_FALSE(r.path().starts_with("/mirrors.txt")) << r.path();
    }
}

TEST(MirrorListBesideTheList, TakesOnlyMirrorAddresses) {
    struct Case {
        const char* line;
        bool underHttps;  // the server in use is reached by https://
        bool taken;
    };
    const std::vector<Case> cases = {
        {"https://cdn.example.com/game/", true, true},
        {"http://10.0.0.2:8080/", false, true},
        {"http://10.0.0.2:8080/", true, false},  // no plain HTTP under an HTTPS server
        {"https://cdn.example.com/game", true, false},
        {"ftp://cdn.example.com/", true, false},
        {"https:///", true, false},
        {"https://cdn.example.com/a b/", true, false},
        {"file:///etc/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QStringList refused;
        const QStringList taken =
            mirrorListAddresses(std::string(c.line) + "\r\n\n# a comment\n",
                                c.underHttps ? QStringLiteral("https://updates.example.com/")
                                             : QStringLiteral("http://updates.example.com/"),
                                refused);
        EXPECT_EQ(taken.size(), c.taken ? 1 : 0);
        EXPECT_EQ(refused.size(), c.taken ? 0 : 1);
    }
}
