// The string table: the shipped texts, LoadStr, the stored form and the JSON source.
#include <gtest/gtest.h>

#include "resources/LoadStr.h"
#include "resources/ResourceError.h"
#include "resources/ResourceTestSupport.h"
#include "resources/StringTable.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// Compares the texts shipped in the JSON source with the lists written out here, and checks how
// the table behaves when its input is malformed. The main path runs from JSON through the stored
// resource form into a scoped bundle and out again through LoadStr, so one test covers all three
// steps. Lookup and parsing fail differently: LoadStr gives an empty text, fromResource an empty
// optional, and fromJson throws.
const QString kFileInUse = QStringLiteral(
    "FILE IN USE!\n\nYour game is running or file is being used by a different application. "
    "Please close the game first and try again!");
const QString kCaseHint = QStringLiteral("Path is case-sensitive - try to correct it.");

// The position in the list is the text's id. The spaces at the end of "Checking ", "Downloading "
// and "Extracting " belong to the texts and are compared too.
const std::vector<QString> kEnglish = {"TrajanPro|Trajan Pro",
                                       "Checking files",
                                       "Checking ",
                                       "Could not update files",
                                       "Downloading ",
                                       "Extracting ",
                                       "You may start the game",
                                       "All files are up to date",
                                       "Downloading updates list",
                                       "Update Failed",
                                       "Loading...",
                                       "File Progress",
                                       "Total Progress",
                                       kFileInUse,
                                       kCaseHint};

// Same order as the English list, with ids starting at 100. The last two texts are expected in
// English here as well.
const std::vector<QString> kSpanish = {"TrajanPro|Trajan Pro",
                                       "Comprobando archivos",
                                       "Comprobando ",
                                       "No se pudieron actualizar los archivos",
                                       "Descargando ",
                                       "Extrayendo ",
                                       "Puedes comenzar el juego",
                                       QString::fromUtf8("Todos los archivos están actualizados"),
                                       "Descargando lista de actualizaciones",
                                       QString::fromUtf8("Error de actualización"),
                                       "Cargando...",
                                       "Archivo",
                                       "Total",
                                       kFileInUse,
                                       kCaseHint};

StringTable shippedTable() {
    // Read from the source file at each call, so an edit to a shipped text must be matched in the
    // lists above.
    return StringTable::fromJson(readBytes(QStringLiteral(QUARNEL_STRINGS_JSON)));
}

}  // namespace

TEST(StringTable, ShippedTableHoldsFifteenTextsPerLanguageThroughLoadStr) {
    const StringTable table = shippedTable();
    EXPECT_EQ(table.texts.size(), 30u);
    ScopedProcessBundle bundle({BundleResource::stringTable(table.toResource())});
    for (int offset = 0; offset < 15; ++offset) {
        EXPECT_EQ(LoadStr(offset), kEnglish[offset]) << offset;
        EXPECT_EQ(LoadStr(100 + offset), kSpanish[offset]) << 100 + offset;
    }
    // The ends of the language blocks and of the list of languages.
    EXPECT_TRUE(LoadStr(15).isEmpty());
    // Each block ends after 15 texts: 14 and 114 are the last used ids, and 15 and 115 are already
    // empty.
    EXPECT_TRUE(LoadStr(115).isEmpty());
    EXPECT_TRUE(LoadStr(200).isEmpty());
    EXPECT_TRUE(LoadStr(-1).isEmpty());
    // Ids outside the 16-bit range, like the negative one above, yield an empty text and no error.
    EXPECT_TRUE(LoadStr(70000).isEmpty());
}

TEST(StringTable, LoadStrIsEmptyWithoutAReadableTable) {
    {
        ScopedProcessBundle bundle(std::vector<BundleResource>{});
        EXPECT_TRUE(LoadStr(1).isEmpty());
    }
    // These four bytes end where the first entry's id would begin, so the table cannot be read.
    // LoadStr treats that like a missing table.
    ScopedProcessBundle bundle({BundleResource::stringTable(QByteArray("\x05\0\0\0", 4))});
    EXPECT_TRUE(LoadStr(1).isEmpty());
}

TEST(StringTable, StoredFormRoundTripsAndRefusesMalformedBytes) {
    const StringTable table = shippedTable();
    const QByteArray stored = table.toResource();
    const std::optional<StringTable> back = StringTable::fromResource(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->texts, table.texts);
    // Tries each shorter length, from no bytes at all to a table lacking only its last byte.
    for (qsizetype length = 0; length < stored.size(); ++length) {
        EXPECT_FALSE(StringTable::fromResource(QByteArray(stored.constData(), length))) << length;
    }
    EXPECT_FALSE(StringTable::fromResource(stored + "x")) << "bytes after the last entry";

    StringTable unordered;
    unordered.texts = {{1, "a"}, {2, "b"}};
    QByteArray swapped = unordered.toResource();
    // Byte 4 is the low byte of the first id, and the second id stays 2. Repeated ids are refused,
    // so each id has at most one text.
    swapped[4] = 2;  // first entry's id becomes 2, followed by id 2 again
    EXPECT_FALSE(StringTable::fromResource(swapped));
}

TEST(StringTable, JsonSourceErrorsAreReported) {
    // In order: not an object, a key that is no number, ids below 0 and above 65535, a leading
    // zero, a value that is no string, an unclosed object, and empty input.
    const std::vector<QByteArray> bad = {
        "[\"a\"]",         "{\"a\": \"x\"}", "{\"-1\": \"x\"}", "{\"65536\": \"x\"}",
        "{\"01\": \"x\"}", "{\"1\": 5}",     "{\"1\": \"x\"",   "",
    };
    for (const QByteArray& json : bad) {
        EXPECT_THROW(StringTable::fromJson(json), ResourceError) << json.constData();
    }
    // Both ends of the id range are accepted. The JSON escape becomes a real line feed, and the
    // bar is kept as an ordinary character.
    const StringTable table = StringTable::fromJson("{\"0\": \"a|b\", \"65535\": \"\\n\"}");
    EXPECT_EQ(table.value(0), "a|b");
    EXPECT_EQ(table.value(65535), "\n");
}
