#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// The value of the attribute `name` on the root element of an update list (label="1.4.2"),
// entity references resolved; empty when the list has no such attribute or its head does not
// read as XML. Reads only the declaration and the root's start tag, never the entries, so it
// costs the same for a list of any length.
std::string manifestRootAttribute(std::string_view list, const char* name);

// The release label of an update list (label="..." on its root) as a player may be shown it:
// empty when there is none, or when it is longer than 100 bytes or holds a control character
// (the text comes from the server and reaches terminals and windows).
std::string manifestLabel(std::string_view list);

}  // namespace quarnel
