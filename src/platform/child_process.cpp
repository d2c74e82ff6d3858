#include "platform/child_process.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

namespace corvana::process {

namespace {

// Only the start of the answer is kept: a chatty program cannot fill the memory.
void TakeOutput(QProcess& child, QByteArray& output) {
    const QByteArray got = child.readAllStandardOutput();
    output += got.first(std::min(got.size(), kChildOutputLimit - output.size()));
}

}  // namespace

ChildRun RunToEnd(const QString& program, const QStringList& arguments,
                  std::chrono::milliseconds limit) {
    ChildRun run;
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(program, arguments, QIODevice::ReadOnly);
    if (!child.waitForStarted(static_cast<int>(limit.count()))) {
        run.error = child.errorString();
        child.kill();
        child.waitForFinished(-1);
        return run;
    }
    const QDeadlineTimer deadline(limit);
    while (child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        child.waitForFinished(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        TakeOutput(child, run.output);
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(-1);
        run.end = ChildRun::End::TimedOut;
        return run;
    }
    TakeOutput(child, run.output);
    run.end = child.exitStatus() == QProcess::NormalExit ? ChildRun::End::Exited
                                                         : ChildRun::End::Signalled;
    run.code = child.exitCode();
    return run;
}

}  // namespace corvana::process
