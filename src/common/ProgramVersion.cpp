/*
 * Gives the version set at build time, alone or after a program's name.
 */
#include "common/ProgramVersion.h"

namespace quarnel {

const char* programVersion() {
    return QUARNEL_VERSION;
}

std::string userAgentOf(std::string_view program) {
    return std::string(program) + "/" + programVersion();
}

}  // namespace quarnel
