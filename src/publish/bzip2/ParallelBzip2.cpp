/*
 * Compresses one file's data on several threads into a single ordinary bzip2 stream. The calling
 * thread cuts the input into pieces and queues them in file order; pool tasks compress each one
 * separately, and the calling thread joins the results from the front of the queue and hands them
 * to the sink. Tasks may end in any order, but only a finished front piece is written. After the
 * last write(), finish() must be called, or the stream lacks its tail.
 */
#include "publish/bzip2/ParallelBzip2.h"

#include <bzlib.h>

#include <stdexcept>
#include <utility>

namespace quarnel {

namespace {

// One piece as a complete stream of its own.
std::string compressPiece(const std::string& input) {
    // Room for bzip2's worst case, where data grows slightly: 900000 bytes get a buffer of 909600.
    std::string out(input.size() + input.size() / 100 + 600, '\0');
    auto outLen = static_cast<unsigned>(out.size());
    // Block size 9 is required here, since the joiner refuses pieces with any other header.
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &outLen, const_cast<char*>(input.data()),
                                            static_cast<unsigned>(input.size()), 9, 0, 0);
    if (rc != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed (code " + std::to_string(rc) + ")");
    }
    out.resize(outLen);
    return out;
}

}  // namespace

ParallelBzip2::ParallelBzip2(Bzip2Pieces& pieces, Sink sink)
    : pieces_(pieces), sink_(std::move(sink)), group_(pieces.pool()) {}

// Pieces are still queued here when an error cut the run short; their share of the common count is
// given back.
ParallelBzip2::~ParallelBzip2() {
    // group_ (the last member) waits for the tasks still running before the rest goes.
    pieces_.held() -= queue_.size();
}

bool ParallelBzip2::frontDone() {
    std::lock_guard lock(mutex_);
    // The queue must not be empty. Seeing done under the mutex also makes the task's stream and
    // error visible, so writeFront() reads them without locking.
    return queue_.front()->done;
}

void ParallelBzip2::write(const char* data, std::size_t len) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (len > 0) {
        const std::size_t n = cutter_.take(bytes, len);
        current_.append(reinterpret_cast<const char*>(bytes), n);
        bytes += n;
        len -= n;
        // Bytes left over mean the piece is full. One filled exactly by the end of the data stays
        // open until more data or finish() comes.
        if (len > 0) {
            submit();
        }
    }
}

void ParallelBzip2::submit() {
    if (pieces_.stopped()) {
        throw std::runtime_error("stopped");
    }
    auto piece = std::make_shared<Piece>();
    piece->input = std::exchange(current_, std::string());
    cutter_.startPiece();
    queue_.push_back(piece);
    ++pieces_.held();
    group_.run([this, piece] {
        std::string stream, error;
        try {
            stream = compressPiece(piece->input);
        } catch (const std::exception& e) {
            // Kept as text so that writeFront() can throw it on the calling thread, when the
            // piece's turn comes.
            error = e.what();
        }
        // Swapping with an empty string frees the input at once; the piece itself may wait long in
        // the queue.
        std::string().swap(piece->input);
        std::lock_guard lock(mutex_);
        piece->stream = std::move(stream);
        piece->error = std::move(error);
        piece->done = true;
    });
    writeReady();
    // Over the bound: wait for the oldest piece (each file may always hold one).
    while (queue_.size() > 1 && pieces_.held() > pieces_.limit()) {
        // For example, with a limit of 8, 9 pieces held and 3 of them here, writing the oldest
        // brings the count to 8 and ends the wait, if other files' counts stay the same.
        group_.waitUntil([this] { return frontDone(); });
        writeReady();
    }
}

void ParallelBzip2::writeFront() {
    std::shared_ptr<Piece> piece = queue_.front();
    queue_.pop_front();
    // Lowered together with the pop and before the throw, so the destructor does not subtract this
    // piece again.
    --pieces_.held();
    if (!piece->error.empty()) {
        throw std::runtime_error(piece->error);
    }
    joiner_.append(piece->stream);
    const std::string bytes = joiner_.take();
    if (!bytes.empty()) {
        sink_(bytes);
    }
}

void ParallelBzip2::writeReady() {
    while (!queue_.empty() && frontDone()) {
        writeFront();
    }
}

void ParallelBzip2::finish() {
    // Empty input submits nothing, and the result is just the header and the tail: 4 + 10 = 14
    // bytes.
    if (!current_.empty()) {
        submit();
    }
    while (!queue_.empty()) {
        group_.waitUntil([this] { return frontDone(); });
        writeReady();
    }
    joiner_.finish();
    sink_(joiner_.take());
}

}  // namespace quarnel
