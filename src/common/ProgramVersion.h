#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// The project's version, as every program's --version prints it ("0.1.0").
const char* programVersion();

// What a program names itself with in its requests' User-Agent header: "NAME/VERSION"
// ("quarnel-update/0.1.0"), so that an operator tells the programs and their versions apart in
// the server's log.
std::string userAgentOf(std::string_view program);

}  // namespace quarnel
