#include "engine/job/addListedMirrors.h"

#include <optional>
#include <string>

#include "common/ManifestFormat.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/fetchSmallFile.h"
#include "engine/ports/Handoff.h"

namespace quarnel {

namespace {

constexpr std::size_t mirrorListLimit = 64u << 10;

void tell(const StepInput& in, const QString& reason) {
    if (in.context.mirrorListNotice) {
        in.context.handoff->synchronize([&] { in.context.mirrorListNotice(reason); });
    }
}

bool addressForm(const QString& line) {
    const bool tls = line.startsWith(QLatin1String("https://"));
    if (!tls && !line.startsWith(QLatin1String("http://"))) {
        return false;
    }
    const qsizetype host = tls ? 8 : 7;
    if (line.size() <= host + 1 || line[host] == QLatin1Char('/') ||
        !line.endsWith(QLatin1Char('/'))) {
        return false;
    }
    for (const QChar c : line) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

QStringList mirrorListAddresses(std::string_view text, const QString& server,
                                QStringList& refused) {
    const bool serverTls = server.startsWith(QLatin1String("https://"));
    QStringList addresses;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const QString address = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        if (!addressForm(address) ||
            (serverTls && !address.startsWith(QLatin1String("https://")))) {
            refused << address;
            continue;
        }
        addresses << address;
    }
    return addresses;
}

void addListedMirrors(const StepInput& in) {
    const QString address =
        in.transfer.mirrors.base() + QString::fromLatin1(manifest::mirrorsFileName);
    QString why;
    const std::optional<std::string> list = fetchSmallFile(in, address, mirrorListLimit, why);
    if (!list) {
        if (!why.isEmpty()) {
            tell(in, why + QStringLiteral("; its mirrors are not used"));
        }
        return;
    }
    // With the operator's key only a list signed by it is taken.
    if (const std::optional<QString> refused = refusedSignature(in, address, *list)) {
        tell(in, *refused + QStringLiteral("; its mirrors are not used"));
        return;
    }
    QStringList refused;
    for (const QString& mirror : mirrorListAddresses(*list, in.transfer.mirrors.base(), refused)) {
        in.transfer.mirrors.add(mirror);
    }
    for (const QString& line : refused) {
        tell(in, QStringLiteral("%1: \"%2\" is not a mirror address; left out")
                     .arg(address, line.left(300)));
    }
}

}  // namespace quarnel
