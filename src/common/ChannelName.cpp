/*
 * Tests a name against explicit ASCII ranges, whatever the locale; the rule for the first
 * character also refuses "." and "..".
 */
#include "common/ChannelName.h"

#include <algorithm>

namespace quarnel {

bool isChannelName(std::string_view name) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    };
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), plain) &&
           name[0] != '.' && name[0] != '-' && name[0] != '_' && name != "main";
}

}  // namespace quarnel
