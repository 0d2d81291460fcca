#pragma once

#include "engine/job/DownloadSettings.h"
#include "engine/job/EngineContext.h"

namespace quarnel {

class GameDirectory;
class JobPorts;
struct JobTransfer;

// What a step of the update job (list download, launcher update, check, fetch) works with: the
// settings of the run, the engine's context, the game folder, the front end's ports and the shared
// transfer. The job owns all of them; a step keeps none beyond its call.
struct StepInput {
    const DownloadSettings& settings;
    const EngineContext& context;
    GameDirectory& folder;
    JobPorts& ports;
    JobTransfer& transfer;
};

}  // namespace quarnel
