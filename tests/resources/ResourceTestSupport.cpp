/*
 * Reads and writes whole files, builds program-like bytes with a bundle at their end, and runs
 * other programs for the resource tests. The file helpers throw when a file cannot be opened or a
 * write comes up short, so a test stops there; a program that fails to run is reported in its
 * result instead.
 */
#include "resources/ResourceTestSupport.h"

#include <QFile>
#include <stdexcept>

namespace quarnel::test {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QByteArray fileWithBundle(const std::vector<BundleResource>& resources, const QByteArray& base) {
    return base + serializeBundle(resources);
}

RunResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    RunResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not finish: ") + process.errorString();
        return result;
    }
    // A crash has no exit code of its own, so -1 keeps it from passing for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace quarnel::test
