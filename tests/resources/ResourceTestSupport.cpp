/*
 * Gives the resource tests file reads and writes that throw instead of returning an error, files
 * with a bundle appended to their bytes, and a way to run a program and collect its exit code and
 * both outputs as text.
 */
#include "resources/ResourceTestSupport.h"

#include <QFile>

#include <stdexcept>
#include "support/QProcessReport.h"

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
    const ProcessEnd end = finishProcess(process, 60000);
    RunResult result;
    result.exitCode = end.exitCode;
    result.out = QString::fromUtf8(end.out);
    // For a process that did not finish, this text takes the place of whatever was collected from
    // its standard error.
    result.err = end.finished ? QString::fromUtf8(end.err)
                              : QStringLiteral("did not finish: ") + process.errorString();
    return result;
}

}  // namespace quarnel::test
