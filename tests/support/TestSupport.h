#pragma once

// Everything the test groups share: temporary folders, test servers (PHP's built-in server and
// the scripted fault server), game folder helpers, bzip2/MD5 helpers, test data and program runners.
#include "Bzip2.h"
#include "FaultServer.h"
#include "FreePort.h"
#include "GameFolder.h"
#include "HttpClient.h"
#include "HttpRequest.h"
#include "PhpServer.h"
#include "Programs.h"
#include "Reply.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "TestData.h"
