/*
 * Supplies the built-in failure texts in English and Spanish and puts byte counts into words.
 * builtInFailureText picks a table by language base, that table's switch picks a literal by id,
 * and the literal becomes a QString with its %1, %2 markers still open for the caller to fill. The
 * two tables hold the same ids, so a text added to one needs its twin in the other, or that
 * language gets an empty text. formatBytes is separate: it takes no language and uses decimal
 * units.
 */
#include "engine/ports/OwnTexts.h"

#include "engine/ports/ProgressFormat.h"

namespace quarnel {

namespace {

// Tested for equality only: 100 gives Spanish and every other base, such as the 0 LanguageTexts
// starts with, gives English.
constexpr int spanishBase = 100;

// Returns a string literal, so the pointer stays valid for the whole run and must not be freed.
// Null means the id has no text.
const char* englishText(int id) {
    switch (id) {
        case failureTextSpaceShort:
            // Neighbouring literals are joined with nothing between them, so the space that ends
            // "%2 " is what separates the figure from "free". Keep such a space when a text is
            // wrapped anew.
            return "There is not enough free disk space to update the game: %1 needed, %2 "
                   "free in %3. Free some space and try again.";
        case failureTextDiskFull:
            return "The disk is full: %1 could not be written. Free some space and try again.";
        case failureTextOtherUpdate:
            return "Another update of this game is running. This one goes on when it ends.";
        case failureTextFolderBusy:
            return "Another update of this game is running in %1. Nothing was done.";
        case failureTextRemoving:
            // The space at the end is part of the text: StatusLine::render puts a path right
            // behind a line's text, so "Removing " and "a.txt" give "Removing a.txt".
            return "Removing ";
        case failureTextServerUnreachable:
            return "The update server could not be reached (%1). Check your internet connection "
                   "or try again later; the game can be started as it is.";
        case failureTextTransferBroke:
            return "The download of %1 broke off (%2). Try again later.";
        case failureTextNotDownloaded:
            return "%1 could not be downloaded: the server answered %2. Try again later.";
        case failureTextNotWritable:
            return "The game folder is not writable: %1 could not be written (%2). Check the "
                   "folder's permissions.";
        case failureTextNotWritten:
            return "%1 could not be written: %2.";
        case failureTextNotRead:
            return "%1 could not be read: %2.";
        case failureTextFolderNotCreated:
            return "The folder %1 could not be created: %2.";
        case failureTextGameMissing:
            return "The game was not found: %1 does not exist. Run a full check to install it.";
        case failureTextNotSigned:
            return "The update list is not signed by the game's key (%1). Nothing was updated.";
        case failureTextReplayed:
            return "The update list is older than the one this game already has; it was refused "
                   "as a replayed list. Nothing was updated.";
        case failureTextListTooLarge:
            // %2 is a bare number of MiB (1048576 bytes each), not a result of formatBytes, which
            // brings its own unit and counts in thousands.
            return "%1 is larger than %2 MiB and was refused. Nothing was updated.";
        case failureTextUnexpected:
            return "The launcher stopped on an unexpected error.";
        case failureTextKeyDamaged:
            // Lower case and without a full stop, as are the texts down to
            // failureTextSignatureMismatch: a phrase of this form can stand in the brackets of
            // another text, like the (%1) of failureTextNotSigned.
            return "the launcher's own key is damaged";
        case failureTextSignatureLost:
            return "its signature could not be downloaded";
        case failureTextSignatureMissing:
            return "no signature file";
        case failureTextSignatureMalformed:
            return "damaged signature file";
        case failureTextSignatureOtherKey:
            return "signed by another key";
        case failureTextSignatureMismatch:
            return "signature does not match the list";
        case failureTextUnsafePath:
            // The quotes show where the path begins and ends, so that even an empty one can be
            // seen.
            return "Invalid path (absolute, with a drive, or with an empty, \".\" or \"..\" "
                   "part): \"%1\"";
        case failureTextServerAnswered:
            return "The update server answered %1 instead of sending the update list. It may be "
                   "busy or down for maintenance: try again later; the game can be started as "
                   "it is.";
        case failureTextNotInstalledOffline:
            return "The game is not installed yet, and the update server could not give the "
                   "files to install it (%1). Start the launcher again when the server can be "
                   "reached.";
        case failureTextHashesMismatched:
            return "%1 files did not match the update list: %2. They were left as they were; "
                   "try the update again later.";
        case failureTextBadTimestamp:
            return "Invalid timestamp (not a finite number) of \"%1\": %2";
        case failureTextNotAnswering:
            return "The update server is not answering";
        case failureTextRetryStalled:
            // The markers follow the order of the figures in StatusLine::retrying: seconds,
            // attempt, attempts. With {5, 2, 3} the end reads "retrying in 5 s, try 2 of 3".
            return "The update server is not answering, retrying in %1 s, try %2 of %3";
        case failureTextRetryBroken:
            return "The connection to the update server broke off, retrying in %1 s, try %2 of %3";
        case failureTextBatchEndedEarly:
            return "The answer of download.php ended before \"%1\" was complete";
        case failureTextOutOfMemory:
            return "Out of memory while %1 was received";
        case failureTextUnknownFailure:
            return "An unknown failure while %1 was received";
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
        case failureTextServerUnreachable:
            return "No se pudo conectar con el servidor de actualizaciones (%1). Compruebe su "
                   "conexi\u00f3n a internet o int\u00e9ntelo m\u00e1s tarde; el juego puede "
                   "iniciarse tal como est\u00e1.";
        case failureTextTransferBroke:
            return "La descarga de %1 se interrumpi\u00f3 (%2). Int\u00e9ntelo m\u00e1s tarde.";
        case failureTextNotDownloaded:
            return "No se pudo descargar %1: el servidor respondi\u00f3 %2. Int\u00e9ntelo "
                   "m\u00e1s tarde.";
        case failureTextNotWritable:
            return "No se puede escribir en la carpeta del juego: no se pudo escribir %1 (%2). "
                   "Compruebe los permisos de la carpeta.";
        case failureTextNotWritten:
            return "No se pudo escribir %1: %2.";
        case failureTextNotRead:
            return "No se pudo leer %1: %2.";
        case failureTextFolderNotCreated:
            return "No se pudo crear la carpeta %1: %2.";
        case failureTextGameMissing:
            return "No se encontr\u00f3 el juego: %1 no existe. Haga una comprobaci\u00f3n "
                   "completa para instalarlo.";
        case failureTextNotSigned:
            return "La lista de actualizaci\u00f3n no est\u00e1 firmada con la clave del juego "
                   "(%1). No se actualiz\u00f3 nada.";
        case failureTextReplayed:
            return "La lista de actualizaci\u00f3n es m\u00e1s antigua que la que ya tiene este "
                   "juego; se rechaz\u00f3 como una lista repetida. No se actualiz\u00f3 nada.";
        case failureTextListTooLarge:
            return "%1 ocupa m\u00e1s de %2 MiB y se rechaz\u00f3. No se actualiz\u00f3 nada.";
        case failureTextUnexpected:
            return "El lanzador se detuvo por un error inesperado.";
        case failureTextKeyDamaged:
            return "la clave propia del lanzador est\u00e1 da\u00f1ada";
        case failureTextSignatureLost:
            return "no se pudo descargar su firma";
        case failureTextSignatureMissing:
            return "no hay archivo de firma";
        case failureTextSignatureMalformed:
            return "el archivo de firma est\u00e1 da\u00f1ado";
        case failureTextSignatureOtherKey:
            // Feminine to agree with "la lista" in failureTextNotSigned, where "(firmada con otra
            // clave)" then reads as part of the sentence.
            return "firmada con otra clave";
        case failureTextSignatureMismatch:
            return "la firma no corresponde a la lista";
        case failureTextUnsafePath:
            return "Ruta no v\u00e1lida (absoluta, con unidad o con una parte vac\u00eda, \".\" "
                   "o \"..\"): \"%1\"";
        case failureTextServerAnswered:
            return "El servidor de actualizaciones respondi\u00f3 %1 en lugar de enviar la "
                   "lista de actualizaciones. Puede estar ocupado o en mantenimiento: "
                   "int\u00e9ntelo m\u00e1s tarde; el juego puede iniciarse tal como est\u00e1.";
        case failureTextNotInstalledOffline:
            return "El juego a\u00fan no est\u00e1 instalado, y el servidor de actualizaciones "
                   "no pudo dar los archivos para instalarlo (%1). Vuelva a iniciar el lanzador "
                   "cuando se pueda conectar con el servidor.";
        case failureTextHashesMismatched:
            return "%1 archivos no coinciden con la lista de actualizaci\u00f3n: %2. Se "
                   "dejaron como estaban; vuelva a intentar la actualizaci\u00f3n m\u00e1s "
                   "tarde.";
        case failureTextBadTimestamp:
            return "Marca de tiempo no v\u00e1lida (no es un n\u00famero finito) de \"%1\": %2";
        case failureTextNotAnswering:
            return "El servidor de actualizaciones no responde";
        case failureTextRetryStalled:
            return "El servidor de actualizaciones no responde, nuevo intento en %1 s, intento %2 "
                   "de %3";
        case failureTextRetryBroken:
            return "Se cort\u00f3 la conexi\u00f3n con el servidor de actualizaciones, nuevo "
                   "intento en %1 s, intento %2 de %3";
        case failureTextBatchEndedEarly:
            return "La respuesta de download.php termin\u00f3 antes de que \"%1\" estuviera "
                   "completo";
        case failureTextOutOfMemory:
            return "Memoria insuficiente mientras se recib\u00eda %1";
        case failureTextUnknownFailure:
            return "Un fallo desconocido mientras se recib\u00eda %1";
        default:
            return nullptr;
    }
}

}  // namespace

// A base other than spanishBase is not an error and falls back to English; an id without a text
// gives an empty QString, so a caller that must show something has to test for that. For example,
// base 100 with failureTextNotRead gives "No se pudo leer %1: %2.", both markers unfilled.
QString builtInFailureText(int languageBase, int id) {
    const char* text = languageBase == spanishBase ? spanishText(id) : englishText(id);
    return text ? QString::fromUtf8(text) : QString();
}

// Units are powers of 1000, not 1024, and the exact count picks the unit before any rounding: 999
// stays "999 bytes", 1500 passes 1.5 to formatFixed for KB, and 1000000 is the first count given
// in MB.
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
    // GB is the largest unit: 2500000000000 bytes pass 2500 to formatFixed instead of moving to a
    // further unit.
    return formatFixed(static_cast<double>(bytes) / 1e9, 1) + QStringLiteral(" GB");
}

}  // namespace quarnel
