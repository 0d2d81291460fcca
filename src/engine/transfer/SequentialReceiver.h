#pragma once

#include <bzlib.h>
#include <cstddef>
#include <vector>

#include "engine/transfer/ReceiveState.h"
#include "engine/transfer/Receiver.h"
#include "engine/zstd/ZstdEntryDecoder.h"

namespace quarnel {

// Receives an answer stream by stream on the transfer's thread: decompresses the stream of the
// current entry while it arrives, writes it through the entry's sink, and moves on to the next
// entry each time a stream ends. Each stream's codec is told by its first byte: a zstd frame
// (ZstdEntryDecoder) or bzip2, so that an answer may mix them. Where a stream should begin and the
// data is not bzip2 (the server's "Missing" answer, an error page), the text is kept and the
// transfer stops.
class SequentialReceiver final : public Receiver {
  public:
    explicit SequentialReceiver(ReceiveState& state);
    ~SequentialReceiver() override;
    SequentialReceiver(const SequentialReceiver&) = delete;
    SequentialReceiver& operator=(const SequentialReceiver&) = delete;

    std::size_t receive(const char* data, std::size_t n) override;
    void abandon() override;

  private:
    bool decode(const char* data, std::size_t n, std::size_t& offset, bool& outputFull);
    void startDecoder();
    void closeDecoder();
    bool consume(const char* data, std::size_t length);
    // The zstd frame of the current entry from data + offset on; false when the transfer is to
    // stop (`offset` then where it stopped).
    bool decodeZstd(const char* data, std::size_t n, std::size_t& offset);

    ReceiveState& state_;
    bz_stream stream_{};
    bool decoderActive_ = false;
    std::vector<char> buffer_;
    ZstdEntryDecoder zstd_;
};

// The decoder refused the data: the data as text, the decoder's code.
Failure damagedData(const QString& text, int code);

}  // namespace quarnel
