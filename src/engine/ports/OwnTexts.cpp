#include "engine/ports/OwnTexts.h"

#include "engine/ports/ProgressFormat.h"

namespace quarnel {

namespace {

constexpr int spanishBase = 100;

const char* englishText(int id) {
    switch (id) {
        case failureTextSpaceShort:
            return "There is not enough free disk space to update the game: %1 needed, %2 "
                   "free in %3. Free some space and try again.";
        case failureTextDiskFull:
            return "The disk is full: %1 could not be written. Free some space and try again.";
        case failureTextOtherUpdate:
            return "Another update of this game is running. This one goes on when it ends.";
        case failureTextFolderBusy:
            return "Another update of this game is running in %1. Nothing was done.";
        case failureTextRemoving:
            return "Removing ";
        default:
            return nullptr;
    }
}

const char* spanishText(int id) {
    switch (id) {
        case failureTextSpaceShort:
            return "No hay suficiente espacio libre en el disco para actualizar el juego: se "
                   "necesitan %1 y hay %2 libres en %3. Libere espacio e int\u00e9ntelo de "
                   "nuevo.";
        case failureTextDiskFull:
            return "El disco est\u00e1 lleno: no se pudo escribir %1. Libere espacio e "
                   "int\u00e9ntelo de nuevo.";
        case failureTextOtherUpdate:
            return "Otra actualizaci\u00f3n de este juego est\u00e1 en curso. Esta contin\u00faa "
                   "cuando termine.";
        case failureTextFolderBusy:
            return "Otra actualizaci\u00f3n de este juego est\u00e1 en curso en %1. No se hizo "
                   "nada.";
        case failureTextRemoving:
            return "Eliminando ";
        default:
            return nullptr;
    }
}

}  // namespace

QString builtInFailureText(int languageBase, int id) {
    const char* text = languageBase == spanishBase ? spanishText(id) : englishText(id);
    return text ? QString::fromUtf8(text) : QString();
}

QString formatBytes(long long bytes) {
    if (bytes < 1000) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    if (bytes < 1000LL * 1000) {
        return formatFixed(static_cast<double>(bytes) / 1e3, 1) + QStringLiteral(" KB");
    }
    if (bytes < 1000LL * 1000 * 1000) {
        return formatFixed(static_cast<double>(bytes) / 1e6, 1) + QStringLiteral(" MB");
    }
    return formatFixed(static_cast<double>(bytes) / 1e9, 1) + QStringLiteral(" GB");
}

}  // namespace quarnel
