/*
 * Checks how a message box becomes one line of text, caption first, and how showing one prints
 * that line to a stream. One test feeds a table of texts and captions to the static conversion;
 * the other shows two boxes on a temporary file and reads it back.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <memory>
#include <string>

#include "common/PrintedMessageBoxes.h"

namespace quarnel {
namespace {

TEST(PrintedMessageBoxes, OneLinePerBox) {
    struct Case {
        const char* text;
        const char* caption;
        const char* line;
    };
    const Case cases[] = {
        {"No settings. Please use skelder", "Error", "Error: No settings. Please use skelder"},
        // A run of line breaks, of any kind, is one space.
        {"FILE IN USE!\n\nClose the game", "Error", "Error: FILE IN USE! Close the game"},
        {"a\r\nb\rc", "Warning", "Warning: a b c"},
        // Space around the whole line goes; space inside stays.
        {"text  with  gaps\n", " Caption", "Caption: text  with  gaps"},
        {"", "Failure", "Failure:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintedMessageBoxes::line(QString::fromUtf8(c.text), QString::fromUtf8(c.caption))
                      .toStdString(),
                  c.line)
            << c.text;
    }
}

TEST(PrintedMessageBoxes, PrintsAfterTheHookAndReturnsAtOnce) {
    // Declared before the boxes, so the stream closes only after the object holding its raw
    // pointer is gone.
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(file);
    PrintedMessageBoxes boxes(file.get(), [&] { std::fputs("[progress]\n", file.get()); });
    boxes.show(QStringLiteral("Hashes mismatch!"), QStringLiteral("b\u00e4d.txt"),
               MessageIcon::Error);
    boxes.show(QStringLiteral("second"), QStringLiteral("Warning"), MessageIcon::Warning);

    std::rewind(file.get());
    std::string written;
    // An int keeps EOF distinct from the byte 0xff.
    for (int c; (c = std::fgetc(file.get())) != EOF;) {
        written.push_back(static_cast<char>(c));
    }
    // The literal is split because the d after \xa4 would count as another hex digit.
    EXPECT_EQ(written,
              "[progress]\nb\xc3\xa4"
              "d.txt: Hashes mismatch!\n[progress]\nWarning: second\n");
}

}  // namespace
}  // namespace quarnel
