/*
 * Builds a resource bundle and puts it behind the contents of an executable. writeBundle loads the
 * resources the input already carries, merges the changes into them by key, has serializeBundle
 * lay out the result and writes base and bundle through a QSaveFile. The target is replaced only
 * at the commit, after the checks on keys, old bundle and input have passed.
 */
#include "resources/BundleWriter.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include "common/Crc32.h"
#include "resources/BundleFormat.h"
#include "resources/ResourceError.h"

namespace quarnel {

namespace {

// Writes sizeof(T) bytes, so the type named at the call fixes the width of the field in the
// format: append<quint32>(out, 1) adds 01 00 00 00.
template <typename T>
void append(QByteArray& out, T value) {
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    out.append(buffer, sizeof(T));
}

QString describe(const BundleResource& resource) {
    switch (resource.kind) {
        case ResourceKind::Id:
            return QStringLiteral("resource %1").arg(resource.id);
        case ResourceKind::Name:
            return QStringLiteral("resource \"%1\"").arg(resource.name);
        case ResourceKind::StringTable:
            return QStringLiteral("the string table");
    }
    return {};
}

}  // namespace

BundleResource BundleResource::withId(std::uint16_t id, QByteArray data) {
    return {ResourceKind::Id, id, {}, std::move(data)};
}

BundleResource BundleResource::withName(QString name, QByteArray data) {
    return {ResourceKind::Name, 0, std::move(name), std::move(data)};
}

BundleResource BundleResource::stringTable(QByteArray data) {
    return {ResourceKind::StringTable, 0, {}, std::move(data)};
}

// Names match regardless of case, so "Brand/Website" and "brand/website" are one resource. A
// string table matches any other string table, as it has neither id nor name to tell it apart.
bool BundleResource::sameKey(const BundleResource& other) const {
    if (kind != other.kind) {
        return false;
    }
    switch (kind) {
        case ResourceKind::Id:
            return id == other.id;
        case ResourceKind::Name:
            return name.compare(other.name, Qt::CaseInsensitive) == 0;
        case ResourceKind::StringTable:
            return true;
    }
    return false;
}

// The directory follows the data but records where each piece lies, so it grows in a buffer of its
// own. Resources of 10 and 5 bytes land at offsets 16 and 26, right after the header, and the
// directory starts at 31. Duplicate keys are not looked for here; writeBundle sorts them out
// beforehand.
QByteArray serializeBundle(const std::vector<BundleResource>& resources) {
    QByteArray out;
    out.append(bundle::kHeaderMagic, sizeof bundle::kHeaderMagic);
    append<quint32>(out, bundle::kVersion);
    append<quint32>(out, 0);

    QByteArray directory;
    for (const BundleResource& resource : resources) {
        const QByteArray name =
            resource.kind == ResourceKind::Name ? resource.name.toUtf8() : QByteArray();
        // The limit is on UTF-8 bytes, not characters, because the length field is 16 bits wide;
        // the cast below therefore cannot cut it.
        if (resource.kind == ResourceKind::Name && (name.isEmpty() || name.size() > 0xFFFF)) {
            throw ResourceError("A resource name must have 1 to 65535 bytes: \"" +
                                resource.name.toStdString() + "\"");
        }
        directory.append(static_cast<char>(resource.kind));
        directory.append('\0');
        append<quint16>(directory, static_cast<quint16>(name.size()));
        append<quint32>(directory, resource.kind == ResourceKind::Id ? resource.id : 0);
        // Must come before the data is appended: the current size of `out` is the offset at which
        // this resource will start.
        append<quint64>(directory, static_cast<quint64>(out.size()));
        append<quint64>(directory, static_cast<quint64>(resource.data.size()));
        append<quint32>(directory, crc32(resource.data.constData(), resource.data.size()));
        directory.append(name);
        out.append(resource.data);
    }

    const auto directoryOffset = static_cast<quint64>(out.size());
    out.append(directory);
    append<quint64>(out, directoryOffset);
    append<quint32>(out, static_cast<quint32>(directory.size()));
    append<quint32>(out, crc32(directory.constData(), directory.size()));
    append<quint32>(out, static_cast<quint32>(resources.size()));
    append<quint32>(out, bundle::kVersion);
    // 24 of the 40 trailer bytes are in `out` by now; the 16 still to come are this size field (8)
    // and the magic (8).
    append<quint64>(out, static_cast<quint64>(out.size() + 16));  // size including these 16
    out.append(bundle::kTrailerMagic, sizeof bundle::kTrailerMagic);
    return out;
}

void writeBundle(const QString& input, const QString& output,
                 const std::vector<BundleResource>& changes) {
    // Without this check the merge below would let the later of two changes with one key silently
    // replace the earlier.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        for (std::size_t j = i + 1; j < changes.size(); ++j) {
            if (changes[i].sameKey(changes[j])) {
                throw ResourceError(
                    QStringLiteral("%1 is given twice").arg(describe(changes[i])).toStdString());
            }
        }
    }

    QFile in(input);
    if (!in.open(QIODevice::ReadOnly)) {
        throw ResourceError(
            QStringLiteral("Cannot read %1: %2").arg(input, in.errorString()).toStdString());
    }
    // Taken before anything is written, since `output` may name the same file as `input`.
    const QFileDevice::Permissions permissions = in.permissions();
    const ResourceBundle existing = ResourceBundle::fromFile(input);
    if (existing.state() == ResourceBundle::State::Damaged) {
        throw ResourceError(
            QStringLiteral("%1 carries a damaged resource bundle; start again from an "
                           "unmodified copy")
                .arg(input)
                .toStdString());
    }

    std::vector<BundleResource> resources;
    for (const ResourceEntry& entry : existing.entries()) {
        // A sound directory does not vouch for the data. An entry that fails to load stops the
        // run; skipping it would lose a resource without a word.
        std::optional<QByteArray> data = existing.load(entry);
        if (!data) {
            throw ResourceError(
                QStringLiteral("%1 carries a damaged resource bundle (a resource fails its "
                               "checksum); start again from an unmodified copy")
                    .arg(input)
                    .toStdString());
        }
        resources.push_back({entry.kind, entry.id, entry.name, std::move(*data)});
    }
    // A change takes the place of the resource with its key, so the order of the old bundle is
    // kept; changes with new keys go to the end in the order given.
    for (const BundleResource& change : changes) {
        bool replaced = false;
        for (BundleResource& resource : resources) {
            if (resource.sameKey(change)) {
                resource = change;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            resources.push_back(change);
        }
    }
    const QByteArray appended = serializeBundle(resources);

    // Only the part in front of the old bundle is copied, so repeated runs replace the bundle and
    // do not stack one behind another.
    const QByteArray base = in.read(existing.baseSize());
    if (base.size() != existing.baseSize()) {
        throw ResourceError(
            QStringLiteral("Cannot read %1: %2").arg(input, in.errorString()).toStdString());
    }
    in.close();

    QSaveFile out(output);
    // The first failing step ends the chain. Without a successful commit QSaveFile drops its
    // temporary file and an existing output stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(base) != base.size() ||
        out.write(appended) != appended.size() || !out.commit()) {
        throw ResourceError(
            QStringLiteral("Cannot write %1: %2").arg(output, out.errorString()).toStdString());
    }
    // Runs after the commit: when this throws, the new contents are already in place.
    if (!QFile::setPermissions(output, permissions)) {
        throw ResourceError(
            QStringLiteral("Cannot set the permissions of %1").arg(output).toStdString());
    }
}

}  // namespace quarnel
