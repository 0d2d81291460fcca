#pragma once

#include <QString>
#include <string>

#include "engine/manifest/File.h"

namespace quarnel {

// Where the fetch asks for the files it fetches whole. A list that announces content-named
// copies (its root's `objects` attribute, a folder such as "objects/") has each of them also
// under <folder><hash>.bz2, a name whose content never changes, so a cache or CDN may keep it
// for ever: those are asked for until the host answers one of them 404 or 410 (a folder
// uploaded without them); from then on, for the rest of the job, every file comes by its
// <path>.bz2 as on a host that announces none.
class ContentNamedRoute {
  public:
    // The list's attribute. A folder that is not one or more names of letters, digits, '_', '-'
    // and '.' (never "." or ".."), each followed by '/', announces none.
    void announce(const std::string& folder);

    // The entry's copy, relative to the base address, when it is to be asked for that way (a
    // file fetched whole as its .bz2); otherwise empty.
    QString name(const File& entry) const;
    // A copy's request was answered `httpStatus`: true when that says the host has no copies;
    // the rest of the job then asks by path.
    bool refusedWith(long httpStatus);

  private:
    QString folder_;
    bool refused_ = false;
};

}  // namespace quarnel
