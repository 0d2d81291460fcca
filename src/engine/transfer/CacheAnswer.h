#pragma once

#include <curl/curl.h>

namespace quarnel {

// Whether the last answer on `handle` says that it passed through a cache: it carries `Age`
// (a cache's copy), `Via`, or one of the fields caches and CDNs add of their own (`X-Cache`,
// `X-Cache-Status`, `X-Varnish`, `CF-Cache-Status`). Read after the transfer, before the
// handle is reset. An origin that sends none of them is taken as no cache.
bool answerPassedCache(CURL* handle);

}  // namespace quarnel
