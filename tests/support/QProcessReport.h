#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstring>
#include <string>

#include "support/ChildReport.h"

namespace quarnel::test {

struct ProcessEnd {
    bool finished = false;  // it ended by itself within the time given
    int exitCode = -1;      // its exit code; -1 when a signal ended it or it was killed
    QByteArray out, err;    // what it printed (what the caller had not read before)
};

// Waits at most `timeoutMs` for `process` to end (then kills it), reads what it printed and
// notes it for the test's failure report.
inline ProcessEnd finishProcess(QProcess& process, int timeoutMs) {
    ProcessEnd end;
    end.finished = process.waitForFinished(timeoutMs);
    std::string ended;
    if (!end.finished) {
        process.kill();
        process.waitForFinished(10000);
        ended = "still running after " + std::to_string(timeoutMs) + " ms, killed";
    } else if (process.exitStatus() == QProcess::NormalExit) {
        end.exitCode = process.exitCode();
        ended = "exit code " + std::to_string(end.exitCode);
    } else {
        // Qt gives the signal's number as the exit code of a crashed process.
        const char* name = strsignal(process.exitCode());
        ended =
            "signal " + std::to_string(process.exitCode()) + " (" + (name ? name : "unknown") + ")";
    }
    if (process.error() == QProcess::FailedToStart) {
        ended = "could not be started: " + process.errorString().toStdString();
    }
    end.out = process.readAllStandardOutput();
    end.err = process.readAllStandardError();
    noteChild((process.program() + ' ' + process.arguments().join(' ')).toStdString(), ended,
              end.out.toStdString(), end.err.toStdString());
    return end;
}

}  // namespace quarnel::test
