/*
 * Runs a program synchronously and collects its exit code and output, failing the current test if
 * it doesn't start or finish in time.
 */
#include "support/process_run.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace corvana::testing {

ProcessRun RunProcess(const QString& program, const QStringList& arguments,
                      const QString& workingFolder, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty()) {
        process.setWorkingDirectory(workingFolder);
    }
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished) << program.toStdString() << ": " << process.errorString().toStdString();
    ProcessRun run;
    // EXPECT_TRUE does not end the function, so a run that failed or crashed still returns its
    // output, with exitCode left at -1.
    if (finished && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace corvana::testing
