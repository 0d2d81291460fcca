#pragma once

#include <QString>

namespace quarnel {

// What a launcher shows of the release it updates to (over its picture).
struct ReleaseNotes {
    QString label;     // the list's label ("1.4.2"), or empty
    QString released;  // the notes' day ("2027-01-03")
    QString text;      // plain text or a small Markdown subset, as the operator wrote it
};

}  // namespace quarnel
