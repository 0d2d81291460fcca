#pragma once

// Everything the test groups share: temporary folders, test servers (PHP's built-in server and
// the scripted fault server), game folder helpers, bzip2/MD5 helpers, test data and program
// runners.
#include "support/Bzip2.h"
#include "support/ChildReport.h"
#include "support/FaultServer.h"
#include "support/FreePort.h"
#include "support/GameFolder.h"
#include "support/HttpClient.h"
#include "support/HttpRequest.h"
#include "support/PhpServer.h"
#include "support/Programs.h"
#include "support/Reply.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestData.h"
