/*
 * Produces the text of the script that ends the running launcher, puts a new copy in its place and
 * starts it, once for Windows and once for a POSIX shell. For Windows, updateBatLines gives the
 * lines and updateBatText encodes them; updateScriptText does both in one call and passes names
 * through shellQuote. The functions only turn arguments into text: nothing here writes a file or
 * runs a command.
 */
#include "engine/job/UpdateScript.h"

namespace quarnel {

QString shellQuote(const QString& text) {
    QString quoted = text;
    // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList updateBatLines(const QString& name, const QString& path, std::int64_t pid,
                           bool newCopyExists) {
    QStringList lines;
    // Code page 65001 is UTF-8, the encoding updateBatText writes. The three pings of the loopback
    // address make a pause of about two seconds, because Windows does not delete the file of a
    // program that still runs.
    lines << QStringLiteral("@echo off") << QStringLiteral("chcp 65001")
          << QStringLiteral("taskkill /PID %1").arg(pid)
          << QStringLiteral("ping 127.0.0.1 -n 3 > nul") << QStringLiteral("del \"%1\"").arg(name);
    if (newCopyExists) {
        lines << QStringLiteral("ren \"%1.new\" \"%1\"").arg(path);
    }
    // The empty pair of quotes is the window title; without it, start would take the quoted path
    // as the title. The script deletes itself last, since cmd reads a batch file while running it.
    lines << QStringLiteral("start \"\" \"%1\"").arg(path) << QStringLiteral("del update.bat");
    return lines;
}

QByteArray updateBatText(const QStringList& lines) {
    QByteArray text;
    for (const QString& line : lines) {
        text += line.toUtf8();
        text += "\r\n";
    }
    return text;
}

QByteArray updateScriptText(const QString& folder, const QString& name, const QString& path,
                            std::int64_t pid, bool newCopyExists, const QString& scriptPath) {
    QString diskPath = path;
    diskPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString pidText = QString::number(pid);
    QStringList lines;
    // If cd fails the script exits, so the relative names below are not looked up in some other
    // folder. kill -0 sends no signal and only tells whether the process still exists.
    lines << QStringLiteral("#!/bin/sh")
          << QStringLiteral("# Replaces the launcher once it has ended and starts the new copy.")
          << QStringLiteral("cd -- %1 || exit 1").arg(shellQuote(folder))
          << QStringLiteral("kill %1 2>/dev/null").arg(pidText) << QStringLiteral("n=0")
          << QStringLiteral(
                 "while kill -0 %1 2>/dev/null && [ \"$n\" -lt 10 ]; do sleep 1; "
                 "n=$((n + 1)); done")
                 .arg(pidText)
          << QStringLiteral("rm -f -- %1").arg(shellQuote(name));
    if (newCopyExists) {
        // Giving both names to one arg call fills them in a single pass, so a %2 inside the first
        // name is not replaced.
        lines << QStringLiteral("mv -f -- %1 %2")
                     .arg(shellQuote(diskPath + QStringLiteral(".new")), shellQuote(diskPath));
    }
    // The leading ./ makes the shell run the file in this folder instead of searching PATH.
    lines << QStringLiteral("%1 </dev/null >/dev/null 2>&1 &")
                 .arg(shellQuote(QStringLiteral("./") + diskPath))
          << QStringLiteral("rm -f -- %1").arg(shellQuote(scriptPath));
    QByteArray text;
    for (const QString& line : lines) {
        text += line.toUtf8();
        text += '\n';
    }
    return text;
}

}  // namespace quarnel
