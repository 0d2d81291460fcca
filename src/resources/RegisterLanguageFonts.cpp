/*
 * Steps through the string table and registers one font per language.
 */
#include "resources/RegisterLanguageFonts.h"

#include "resources/LoadStr.h"
#include "resources/RegisterEmbeddedFont.h"

namespace quarnel {

void RegisterLanguageFonts() {
    for (int base = 0;; base += 100) {
        const QString fontEntry = LoadStr(base);
        if (fontEntry.isEmpty()) {
            return;
        }
        const qsizetype bar = fontEntry.indexOf(QLatin1Char('|'));
        // Without a bar the name is empty, which RegisterEmbeddedFont treats as a missing
        // resource.
        RegisterEmbeddedFont(bar < 0 ? QString() : fontEntry.left(bar));
    }
}

}  // namespace quarnel
