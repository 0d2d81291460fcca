#pragma once

#include <string>
#include <string_view>

namespace quarnel::test {

// One complete bzip2 stream of data (block size 1 to 9).
std::string bzip2Compress(std::string_view data, int blockSize = 9);
// The data of one or more bzip2 streams back to back. Throws std::runtime_error on bad data.
std::string bzip2Decompress(std::string_view streams);

// A valid stream of one randomised block, as bzip2 before 0.9.5 could write it: the block of
// `data` (under 900 kB) with its randomised flag set and both CRCs made to match what libbz2
// then decodes. Returns the stream; `content` gets what it decodes to.
std::string randomisedBzip2(std::string_view data, std::string& content);

// MD5 of data as 32 small hexadecimal digits.
std::string md5Hex(std::string_view data);

}  // namespace quarnel::test
