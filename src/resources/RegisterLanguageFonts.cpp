#include "resources/RegisterLanguageFonts.h"

#include "resources/LoadStr.h"
#include "resources/RegisterEmbeddedFont.h"

namespace quarnel {

void RegisterLanguageFonts() {
    for (int base = 0;; base += 100) {
        const QString specification = LoadStr(base);
        if (specification.isEmpty()) {
            return;
        }
        const qsizetype bar = specification.indexOf(QLatin1Char('|'));
        RegisterEmbeddedFont(bar < 0 ? QString() : specification.left(bar));
    }
}

}  // namespace quarnel
