#pragma once

#include <string_view>

namespace quarnel {

// A channel's name ("beta"): 1 to 32 small letters, digits, '-', '_' and '.', starting with a
// letter or a digit. It becomes a folder name on the server and a part of every address of the
// channel (SERVER/channels/NAME/), so nothing else is one. "main" names the main list, never a
// channel.
bool isChannelName(std::string_view name);

}  // namespace quarnel
