#pragma once

#include <QString>

namespace quarnel {

// Reading position inside an unscrambled settings record; never moves past `end`.
struct RecordCursor {
    const char* pos = nullptr;
    const char* end = nullptr;
};

// Reads one field at the cursor: a 16-bit little-endian count n of UTF-16 code units, then n
// UTF-16LE units. Returns the text and moves the cursor past the field. A field whose count or
// text runs past the end of the record raises a ResourceError and leaves the cursor where it was.
QString ReadPrefixedText(RecordCursor& cursor);

}  // namespace quarnel
