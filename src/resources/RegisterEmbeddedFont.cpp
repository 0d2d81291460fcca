/*
 * Looks a font up by name in the process's bundle, loads its bytes with their checksum verified
 * and hands them to Qt; a step that fails goes through fail, which does not return.
 */
#include "resources/RegisterEmbeddedFont.h"

#include <QFontDatabase>

#include "resources/ProcessBundle.h"
#include "resources/ProcessEnd.h"
#include "resources/ResourceMessages.h"

namespace quarnel {

namespace {

[[noreturn]] void fail(const char* caption) {
    showResourceMessage(QStringLiteral("Failure"), QString::fromLatin1(caption),
                        MessageIcon::Error);
    endProcess(1);
}

}  // namespace

void RegisterEmbeddedFont(const QString& name) {
    const std::shared_ptr<const ResourceBundle> bundle = processBundle();
    // The entry points into the bundle's own list, so the shared pointer above must live until
    // load is done.
    const ResourceEntry* entry = name.isEmpty() ? nullptr : bundle->find(name);
    if (!entry) {
        fail("FindResource");
    }
    const std::optional<QByteArray> font = bundle->load(*entry);
    if (!font) {
        fail("LoadResource");
    }
    // The id is not kept: the font stays registered until the process ends.
    if (QFontDatabase::addApplicationFontFromData(*font) < 0) {
        fail("AddFontMemResourceEx");
    }
}

}  // namespace quarnel
