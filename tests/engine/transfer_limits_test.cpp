// What a game-file transfer asks of libcurl: the player's bandwidth cap, as written on the
// command line or in launcher.conf, shared among the transfers running at once, and the floor
// under which a trickling server counts as stalled.
#include <gtest/gtest.h>

#include "engine/job/EngineContext.h"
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
