#include "engine/manifest/TextHelpers.h"

#include <array>

#include "engine/failure/EngineError.h"
#include "engine/ports/MessageText.h"

namespace quarnel {

namespace {

// The value of each hexadecimal digit, -1 for any other byte.
constexpr std::array<signed char, 256> hexDigits = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<signed char>(i);
    }
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<signed char>(10 + i);
        table['A' + i] = static_cast<signed char>(10 + i);
    }
    return table;
}();

int hexValue(char c) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    return hexDigits[static_cast<unsigned char>(c)];
}

}  // namespace

QString fromUtf8(std::string_view text, const TooLongWarning& warn) {
    // Every UTF-8 sequence gives at least one UTF-16 unit: a text longer than this many bytes is
    // cut whatever it holds, and only its start is converted (a list may name a path of
    // megabytes).
    constexpr std::size_t enoughBytes = 4 * static_cast<std::size_t>(utf16Limit);
    const std::string_view head = text.substr(0, enoughBytes);
    QString result = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
    if (result.size() >= utf16Limit - 1) {
        qsizetype keep = utf16Limit - 1;
        if (result.at(keep - 1).isHighSurrogate()) {
            --keep;
        }
        if (warn) {
            QString whole = result;
            if (head.size() < text.size()) {
                // The end of the input, for the warning's cut form: from a sequence's start.
                std::size_t from = text.size() - 4 * static_cast<std::size_t>(messagePathLimit);
                while (from < text.size() &&
                       (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
                    ++from;
                }
                whole +=
                    QChar(0x2026) + QString::fromUtf8(text.data() + from,
                                                      static_cast<qsizetype>(text.size() - from));
            }
            warn(QStringLiteral("Too long: \"") + shortForMessage(whole) + QLatin1Char('"'));
        }
        result.truncate(keep);
    }
    return result;
}

QByteArray toUtf8(const QString& text, const TooLongWarning& warn) {
    QByteArray result = text.toUtf8();
    if (result.size() >= utf8Limit - 1) {
        qsizetype keep = utf8Limit - 1;
        // Step back over continuation bytes so that no sequence is split.
        while (keep > 0 && keep < result.size() &&
               (static_cast<unsigned char>(result.at(keep)) & 0xC0) == 0x80) {
            --keep;
        }
        if (warn) {
            warn(QStringLiteral("Too long: \"") + shortForMessage(text) + QLatin1Char('"'));
        }
        result.truncate(keep);
    }
    return result;
}

Md5Digest parseHash(std::string_view text) {
    Md5Digest digest{};
    bool ok = text.size() == 32;
    // Stops after the first pair with a bad digit. The pair "1f" gives 1 and 15, stored as 31.
    for (std::size_t i = 0; ok && i < 16; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        digest[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    if (!ok) {
        throw EngineError("Invalid hash: " + std::string(text));
    }
    return digest;
}

QString hashToHex(const Md5Digest& digest) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), 16).toHex());
}

}  // namespace quarnel
