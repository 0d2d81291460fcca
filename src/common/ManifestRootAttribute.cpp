#include "common/ManifestRootAttribute.h"

#include <algorithm>
#include <pugixml.hpp>

#include "common/ManifestFormat.h"

namespace quarnel {

std::string manifestRootAttribute(std::string_view list, const char* name) {
    // The root's start tag: the first '<' that opens neither a declaration nor a comment.
    size_t at = 0;
    while ((at = list.find('<', at)) != std::string_view::npos && at + 1 < list.size() &&
           (list[at + 1] == '?' || list[at + 1] == '!')) {
        ++at;
    }
    if (at == std::string_view::npos) {
        return {};
    }
    // Its end: the first '>' outside a quoted value.
    char quote = 0;
    size_t end = at + 1;
    for (; end < list.size(); ++end) {
        const char c = list[end];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (end >= list.size()) {
        return {};
    }
    // The tag alone, closed: a document of one element.
    std::string head(list.substr(at, end - at));
    if (!head.ends_with('/')) {
        head += '/';
    }
    head += '>';
    pugi::xml_document doc;
    if (!doc.load_buffer(head.data(), head.size(), pugi::parse_default, pugi::encoding_utf8)) {
        return {};
    }
    return doc.document_element().attribute(name).value();
}

std::string manifestLabel(std::string_view list) {
    std::string label = manifestRootAttribute(list, manifest::labelAttribute);
    const bool control = std::any_of(label.begin(), label.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    return control || label.size() > 100 ? std::string() : label;
}

}  // namespace quarnel
