#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "resources/ResourceBundle.h"

namespace quarnel {

// What an operator brands besides pictures, font and texts: the window's title, the desktop
// shortcut's comment and the addresses the Website, Account and Community buttons open. Each is
// a named resource of its own (UTF-8 text) written by skelder; a launcher without one uses its
// build-time default. The settings record is not involved.
struct Branding {
    QString windowTitle;
    QString shortcutComment;
    QString website;
    QString account;
    QString community;
};

// One branding field: skelder's option, the resource's name, and where it goes.
struct BrandingField {
    const char* option;        // "--title"
    const char* resourceName;  // "Brand/WindowTitle"
    const char* label;         // the --show label, "windowTitle"
    bool isAddress;            // an http(s) address rather than a line of text
    QString Branding::*member;
};

// The five fields in a fixed order.
const std::vector<BrandingField>& brandingFields();

// The longest text a branding resource may hold, in characters.
inline constexpr int kBrandingMaxLength = 1024;

// The branding of `bundle`: each field its resource holds (valid UTF-8 without control
// characters, 1 to kBrandingMaxLength characters), else the one of `defaults`.
Branding readBranding(const ResourceBundle& bundle, const Branding& defaults);

// The text of the field's resource in `bundle`, when it holds a usable one.
std::optional<QString> brandingText(const ResourceBundle& bundle, const BrandingField& field);

}  // namespace quarnel
