// Runs one install transaction over real files and kills itself at a chosen step, for the test
// that a kill at any moment leaves the installation whole before or whole after.
//   install_kill_driver PROGRAM_FOLDER ARCHIVE MEMBER=FOLDER...
// CORVANA_KILL_AT_STEP=N raises SIGKILL at the Nth step; without it the run ends normally and
// prints "steps N", the number of steps it passed.
#include "archives/TZipForge.h"
#include "archives/install_transaction.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER ARCHIVE MEMBER=FOLDER...\n", argv[0]);
        return 2;
    }
    const QByteArray killAt = qgetenv("CORVANA_KILL_AT_STEP");
    const long target = killAt.isEmpty() ? -1 : killAt.toLong();
    long steps = 0;

    corvana::InstallTransaction transaction(QString::fromLocal8Bit(argv[1]));
    transaction.setStepHook([&](std::string_view) {
        if (++steps == target) {
            std::raise(SIGKILL);
        }
    });
    corvana::TZipForge zip;
    zip.FileName = QString::fromLocal8Bit(argv[2]);
    zip.Options.CreateDirs = false;
    zip.Options.OverwriteMode = corvana::omAlways;
    zip.Options.OneMemberPerName = true;
    zip.Staging = &transaction;
    bool failed = false;
    zip.OnProcessFileFailure = [&](corvana::TZipForge*, const QString& name,
                                   corvana::TZFProcessOperation, int, int, const QString& message,
                                   corvana::TZFAction& action) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(message));
        failed = true;
        action = corvana::fxaIgnore;
    };
    zip.OpenArchive();
    for (int i = 3; i < argc; ++i) {
        const QString pair = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = pair.indexOf(u'=');
        zip.FileMasks = {pair.left(equals)};
        zip.BaseDir = pair.mid(equals + 1);
        zip.ExtractFiles();
    }
    zip.CloseArchive();
    const QList<corvana::CommitFailure> failures = transaction.commit();
    for (const corvana::CommitFailure& failure : failures) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(failure.destination),
                     qPrintable(failure.reason));
    }
    std::printf("steps %ld\n", steps);
    return failed || !failures.isEmpty() ? 3 : 0;
}
