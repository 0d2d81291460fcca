#pragma once

#include <QString>

namespace quarnel {

class Display;
class LanguageTexts;

// What the window hands to an update job.
struct DownloadSettings {
    QString address;  // base address of the update server, ending with "/"
    QString
        gameExe;  // game executable relative to the launcher's folder; its folder holds data.dat
    bool fullCheck = false;  // hash every file (check mode 0)
    // Set by the job: the channel it follows (empty: the main list); `address` is then the
    // channel's own base address.
    QString channel;
    Display* display = nullptr;      // not owned; used on the window thread only
    LanguageTexts* texts = nullptr;  // not owned; the current language's texts
};

}  // namespace quarnel
