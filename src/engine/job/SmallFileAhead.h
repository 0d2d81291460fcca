#pragma once

#include <curl/curl.h>
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "engine/transfer/BodyInMemory.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

class RequestPipe;

// A small file's GET (the patch list) sent through the job's pipe before the step that reads it,
// its answer held in memory until fetchSmallFile asks for that address; withdrawn when nobody
// does (on destruction, or when another address is asked for).
struct SmallFileAhead {
    SmallFileAhead(RequestPipe& pipe, std::string address, std::size_t limit)
        : pipe(pipe), address(std::move(address)), body(limit) {}
    ~SmallFileAhead();
    SmallFileAhead(const SmallFileAhead&) = delete;
    SmallFileAhead& operator=(const SmallFileAhead&) = delete;

    RequestPipe& pipe;
    std::string address;
    CurlHandle handle;
    BodyInMemory body;
    std::array<char, CURL_ERROR_SIZE> error{};
};

}  // namespace quarnel
