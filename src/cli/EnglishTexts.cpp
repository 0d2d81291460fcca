/*
 * Supplies the English texts that quarnel-update words its output with, as a plain list in which a
 * text's id is its place counted from 0.
 */
#include "cli/EnglishTexts.h"

namespace quarnel {

QStringList englishTexts() {
    // Inserting or removing an entry shifts the id of each one after it: "Checking files" is 1
    // only because one text stands before it.
    return {
        QStringLiteral("TrajanPro|Trajan Pro"),
        QStringLiteral("Checking files"),
        QStringLiteral("Checking "),
        QStringLiteral("Could not update files"),
        QStringLiteral("Downloading "),
        QStringLiteral("Extracting "),
        QStringLiteral("You may start the game"),
        QStringLiteral("All files are up to date"),
        QStringLiteral("Downloading updates list"),
        QStringLiteral("Update Failed"),
        QStringLiteral("Loading..."),
        QStringLiteral("File Progress"),
        QStringLiteral("Total Progress"),
        QStringLiteral("FILE IN USE!\n\nYour game is running or file is being used by a different "
                       "application. Please close the game first and try again!"),
        QStringLiteral("Path is case-sensitive - try to correct it."),
    };
}

}  // namespace quarnel
