#pragma once

#include <string_view>

namespace quarnel {

// server/download.php, built into the program.
std::string_view downloadPhp();

}  // namespace quarnel
