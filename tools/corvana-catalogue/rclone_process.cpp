/*
 * Runs rclone as a child process, waits for its end and reports the result as a RcloneRun instead
 * of throwing. outLimit chooses between collecting standard output up to a bound and letting it
 * pass straight through. exitCode is set only after a normal exit, so the early returns leave it
 * at -1.
 */
#include "rclone_process.h"

#include <QProcess>
#include <QStandardPaths>

RcloneRun RunRclone(const QStringList& arguments, qint64 outLimit) {
    RcloneRun run;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (program.isEmpty()) {
        run.problem = QStringLiteral("rclone is not installed (Debian's package rclone)");
        return run;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(outLimit > 0 ? QProcess::ForwardedErrorChannel
                                               : QProcess::ForwardedChannels);
    // With the null device as input, a question from rclone meets end of file instead of waiting
    // for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) {
        run.problem = QStringLiteral("rclone could not be started: ") + process.errorString();
        return run;
    }
    run.started = true;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        if (outLimit > 0) {
            run.out += process.readAllStandardOutput();
            if (run.out.size() > outLimit) {
                // The run is waited for after the kill, so that process is not destroyed while its
                // child still runs.
                process.kill();
                process.waitForFinished(-1);
                run.problem = QStringLiteral("rclone printed more than %1 bytes").arg(outLimit);
                return run;
            }
        }
    }
    process.waitForFinished(-1);
    if (outLimit > 0) {
        // Takes what the loop did not read, for example when rclone had already ended before the
        // loop's first test.
        run.out += process.readAllStandardOutput();
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        run.problem = QStringLiteral("rclone was killed or crashed");
        return run;
    }
    run.exitCode = process.exitCode();
    if (run.exitCode != 0) {
        run.problem = QStringLiteral("rclone exited with %1").arg(run.exitCode);
    }
    return run;
}
