#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// The value of the attribute `name` on the root element of an update list (label="1.4.2"),
// entity references resolved; empty when the list has no such attribute or its head does not
// read as XML. Reads only the declaration and the root's start tag, never the entries, so it
// costs the same for a list of any length.
std::string manifestRootAttribute(std::string_view list, const char* name);

}  // namespace quarnel
