#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

#include "engine/job/StepInput.h"

namespace quarnel {

// The mirror list beside an accepted update list that announces one: downloads mirrors.txt (at
// most 64 KiB) from the server in use and, when the launcher carries the operator's key,
// mirrors.txt.sig, which must verify it with that key; then adds its addresses to the job's
// mirrors, after those it has. A list that is missing adds nothing without a word; one that is
// too large, refused by the server, unsigned or wrongly signed adds nothing, and a line that is
// not an address is skipped: the reason goes to the context's mirrorListNotice. Never a failure.
void addListedMirrors(const StepInput& in);

// The addresses of a mirror list's `text`: one a line ('\n' or "\r\n"), blank lines and lines
// beginning with '#' skipped, each an http:// or https:// address ending with "/" without
// spaces or control characters; under a server reached by https://, an http:// one is refused
// too (it would let anyone on the way answer for it). `refused` gets each line not taken.
QStringList mirrorListAddresses(std::string_view text, const QString& server, QStringList& refused);

}  // namespace quarnel
