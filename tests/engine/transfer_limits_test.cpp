// What a game-file transfer asks of libcurl: the player's bandwidth cap, as written on the
// command line or in launcher.conf, shared among the transfers running at once, and the floor
// under which a trickling server counts as stalled; and the receive buffer of a capped connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/job/EngineContext.h"
#include "engine/transfer/CapWindow.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/parseRate.h"

using namespace quarnel;

TEST(ParseRate, ReadsWhatAPlayerWrites) {
    const struct {
        const char* text;
        std::optional<std::int64_t> bytes;
    } cases[] = {
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"4M", 4 * 1024 * 1024},
        {"1.5M", 1536 * 1024},
        {"2048", 2048},
        {"2K", 2048},
        // Under the floor's margin: a cap a trickling server could hide behind.
        {"2047", std::nullopt},
        {"1K", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"-4M", std::nullopt},
        {"+4M", std::nullopt},
        {"4 M", std::nullopt},
        {"4MB", std::nullopt},
        {"4G", std::nullopt},
        {"1e6", std::nullopt},
        {"1.5", std::nullopt},  // a fraction of a byte
        {"1..5M", std::nullopt},
        {"99999999999999999999999999M", std::nullopt},
        {"2000000M", std::nullopt},  // over 1 TiB a second
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRate(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(TransferLimits, TheCapIsSharedAndTheFloorHolds) {
    EngineContext context;
    context.stallTimeout = std::chrono::seconds(60);
    EXPECT_EQ(gameFileLimits(context),
              (TransferLimits{.maxRecvSpeed = 0, .lowSpeedLimit = 1024, .lowSpeedTime = 60}));
    context.maxReceiveRate = 4 << 20;
    EXPECT_EQ(gameFileLimits(context).maxRecvSpeed, 4 << 20);
    EXPECT_EQ(gameFileLimits(context, 4).maxRecvSpeed, 1 << 20);
    context.maxReceiveRate = 3000;
    EXPECT_EQ(gameFileLimits(context, 2).maxRecvSpeed * 2, 3000);
    EXPECT_LE(gameFileLimits(context, 7).maxRecvSpeed * 7, 3000);
}

// Under a cap a connection's receive buffer is fixed before it connects: a peer that sends as
// fast as it can to a connection that is not read (an answer paused for the cap or held behind
// another) fills no more than that buffer, and the window still opens past 128 KiB (a clamp set
// before connecting fixed the window scale and kept every capped window at 128 KiB).
TEST(CapWindow, AConnectionThatIsNotReadHoldsItsBufferAndNoMore) {
    const int limit = capBufferLimit(20 << 20);
    ASSERT_EQ(limit, 1048576);
    EXPECT_EQ(capBufferLimit(100 << 10), 128 * 1024);  // the floor

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    int buffer = limit;
    ASSERT_EQ(boundCappedSocket(&buffer, client, CURLSOCKTYPE_IPCXN), CURL_SOCKOPT_OK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // The peer sends until nothing more goes for a while.
    const std::string piece(16 << 10, 'x');
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300)) {
        if (::send(peer, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
            quietSince = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int queued = 0;
    ASSERT_EQ(::ioctl(client, FIONREAD, &queued), 0);
    EXPECT_LE(queued, limit);
    EXPECT_GT(queued, 128 * 1024);
    for (const int fd : {peer, client, listener}) {
        ::close(fd);
    }
}
