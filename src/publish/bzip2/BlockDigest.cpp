#include "publish/bzip2/BlockDigest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/Md5.h"
#include "engine/bzip2/Bzip2BlockScanner.h"
#include "engine/bzip2/FastBzip2Block.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

constexpr std::size_t chunkSize = 256 * 1024;
constexpr std::size_t keptChunks = 4;  // content a task ahead of its turn keeps

// The digest in block order: a block's task digests its content when every block before it has
// been digested.
class InOrder {
  public:
    explicit InOrder(Md5& md5) : md5_(md5) {}

    // Waits until block `index` is the next to digest; false once the stream is declined.
    bool awaitTurn(std::size_t index) {
        std::unique_lock guard(lock_);
        turn_.wait(guard, [&] { return next_ == index || declined_; });
        return !declined_;
    }
    // The block whose turn it is ends: the next one's turn.
    void done() {
        {
            const std::lock_guard guard(lock_);
            ++next_;
        }
        turn_.notify_all();
    }
    void decline() {
        {
            const std::lock_guard guard(lock_);
            declined_ = true;
        }
        turn_.notify_all();
    }
    bool declined() {
        const std::lock_guard guard(lock_);
        return declined_;
    }
    // Only by the task whose turn it is.
    bool digest(const unsigned char* data, std::size_t n) {
        if (!md5_.update(data, n)) {
            decline();
            return false;
        }
        return true;
    }

  private:
    Md5& md5_;
    std::mutex lock_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
    bool declined_ = false;
};

// Decodes the block at `start` (which must end at `end`) and digests its content in turn;
// returns its stored CRC, or declines the stream.
void decodeBlock(const unsigned char* data, std::size_t size, std::uint64_t start,
                 std::uint64_t end, char level, std::size_t index, InOrder& order,
                 std::uint32_t& crc) {
    const FastBzip2Block::Lease block = FastBzip2Block::lease();
    if (order.declined() || !block->read(data, size, start, level) || block->endBit() != end) {
        order.decline();
        return;
    }
    crc = block->storedCrc();
    std::vector<std::vector<unsigned char>> kept;
    bool mine = false;
    for (;;) {
        if (!mine && kept.size() == keptChunks) {
            if (!order.awaitTurn(index)) {
                return;
            }
            mine = true;
            for (const auto& chunk : kept) {
                if (!order.digest(chunk.data(), chunk.size())) {
                    return;
                }
            }
            kept.resize(1);
        }
        if (order.declined()) {
            return;
        }
        if (!mine) {
            kept.emplace_back(chunkSize);
        }
        std::vector<unsigned char>& out = kept.back();
        out.resize(chunkSize);
        const std::size_t n = block->produce(out.data(), out.size());
        out.resize(n);
        if (n == 0) {
            kept.pop_back();
            break;
        }
        if (mine && !order.digest(out.data(), n)) {
            return;
        }
    }
    if (!block->intact()) {
        order.decline();
        return;
    }
    if (!mine) {
        if (!order.awaitTurn(index)) {
            return;
        }
        for (const auto& chunk : kept) {
            if (!order.digest(chunk.data(), chunk.size())) {
                return;
            }
        }
    }
    order.done();
}

}  // namespace

std::optional<Md5Digest> blockParallelDigest(const unsigned char* data, std::size_t size,
                                             WorkerPool& pool) {
    if (size < 14 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' ||
        data[3] > '9') {
        return std::nullopt;
    }
    const char level = static_cast<char>(data[3]);
    Bzip2BlockScanner scanner;
    std::vector<Bzip2BlockScanner::Boundary> magics;
    scanner.scan(data, size, magics);
    // Blocks from the header on, then one end magic, its combined CRC and nothing after it but
    // the padding of the last byte.
    if (magics.empty() || magics.front().bit != Bzip2BlockScanner::headerBits) {
        return std::nullopt;
    }
    const std::size_t blocks = magics.size() - 1;
    for (std::size_t i = 0; i < blocks; ++i) {
        if (magics[i].kind != Bzip2BlockScanner::Kind::Block) {
            return std::nullopt;
        }
    }
    const std::uint64_t endBit = magics.back().bit;
    if (magics.back().kind != Bzip2BlockScanner::Kind::End || (endBit + 80 + 7) / 8 != size ||
        Bzip2BlockScanner::bitsAt(data, size, endBit + 80,
                                  static_cast<unsigned>(size * 8 - endBit - 80)) != 0) {
        return std::nullopt;
    }
    Md5 md5;
    if (!md5.init()) {
        return std::nullopt;
    }
    InOrder order(md5);
    std::vector<std::uint32_t> crcs(blocks);
    {
        TaskGroup group(pool);
        for (std::size_t i = 0; i < blocks; ++i) {
            group.run([&, i] {
                try {
                    decodeBlock(data, size, magics[i].bit, magics[i + 1].bit, level, i, order,
                                crcs[i]);
                } catch (...) {
                    order.decline();  // the blocks after it wait for its turn no longer
                    throw;
                }
            });
        }
        group.wait();
    }
    if (order.declined()) {
        return std::nullopt;
    }
    std::uint32_t combined = 0;
    for (const std::uint32_t crc : crcs) {
        combined = ((combined << 1) | (combined >> 31)) ^ crc;
    }
    Md5Digest digest{};
    if (Bzip2BlockScanner::bitsAt(data, size, endBit + 48, 32) != combined || !md5.final(digest)) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace quarnel
