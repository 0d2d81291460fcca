#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "common/CommandLine.h"
#include "resources/BundleWriter.h"
#include "resources/SettingsRecord.h"

namespace quarnel::skelder {

// What one run of skelder is asked to do, checked and ready to apply.
struct SkelderOptions {
    enum class Mode { Write, Show, List, Extract };
    Mode mode = Mode::Write;
    QString launcher;
    QString output;                          // empty: write the launcher in place
    QString extractKey;                      // Extract: the resource to write to `output`
    std::optional<SettingsFields> settings;  // the record to write, when asked for
    std::vector<BundleResource> resources;   // further resources to add or replace
};

// Reads and checks the arguments. Throws a UsageError whose message tells the operator what is
// wrong; files named by --add, --strings and --public-key are read here, so a missing one is
// reported before anything is written.
SkelderOptions parseSkelderOptions(CommandLine& line);

// Checks a server address as the launcher needs it; returns an error text, empty when fine.
QString checkServerAddress(const QString& address);

extern const char* const kSkelderUsage;

}  // namespace quarnel::skelder
