#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string_view>

#include "engine/manifest/File.h"

namespace quarnel {

// Receives the "Too long: " warning of the text helpers.
using TooLongWarning = std::function<void(const QString& text)>;

// Longest text the helpers return: a path of 8191 UTF-16 units (or 4095 UTF-8 bytes) or more is
// cut to fit 8192 units (4096 bytes) with a terminating zero, never splitting a character, and
// the warning "Too long: "<input>"" is given, the input in the cut form messages show
// (shortForMessage: its start and end), so that a path of megabytes costs no more than one of
// a few kilobytes.
inline constexpr qsizetype utf16Limit = 8192;
inline constexpr qsizetype utf8Limit = 4096;

QString fromUtf8(std::string_view text, const TooLongWarning& warn = {});
QByteArray toUtf8(const QString& text, const TooLongWarning& warn = {});

// 32 hexadecimal digits (either case) to 16 bytes; anything else throws EngineError
// "Invalid hash: <text>".
Md5Digest parseHash(std::string_view text);

// Lower-case hexadecimal form of a digest.
QString hashToHex(const Md5Digest& digest);

}  // namespace quarnel
