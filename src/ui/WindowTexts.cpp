/*
 * Finds one of the window's own words, first in the string table and then in the built-in arrays.
 */
#include "ui/WindowTexts.h"

#include "resources/LoadStr.h"

namespace quarnel {

namespace {

const char* builtIn(int languageBase, WindowTextId id) {
    // The id is the index, so both arrays must keep the order of WindowTextId: 6 is "Full check".
    static const char* const english[windowTextCount] = {
        "Close",      "Minimise", "Website", "Account",      "Community", "Play",
        "Full check", "Cancel",   "English", "Espa\u00f1ol", "of"};
    static const char* const spanish[windowTextCount] = {
        "Cerrar",    "Minimizar", "Sitio web", "Cuenta",       "Comunidad", "Jugar",
        "Comprobar", "Cancelar",  "English",   "Espa\u00f1ol", "de"};
    return (languageBase == 100 ? spanish : english)[id];
}

}  // namespace

QString windowText(int languageBase, WindowTextId id) {
    if (id < 0 || id >= windowTextCount) {
        return {};
    }
    // The Spanish "of" is looked up at 2000 + 100 + 10 = 2110.
    const QString stored = LoadStr(windowTextBase + languageBase + id);
    return stored.isEmpty() ? QString::fromUtf8(builtIn(languageBase, id)) : stored;
}

}  // namespace quarnel
