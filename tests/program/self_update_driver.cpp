// Starts as the checker's entry does (the new copy waiting in "temp" takes over), then says
// how it ran: "ran" or "ran as the new copy", and its arguments.
#include "platform/process_image.h"
#include "program/command_line_options.h"
#include "program/run_log.h"
#include "program/self_update/self_update.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], corvana::kSelfTestOption) == 0) {
        std::fputs(corvana::SelfTestAnswer().toLocal8Bit().constData(), stdout);
        return 0;  // as the checker answers it
    }
    const bool newCopy = qEnvironmentVariableIsSet(corvana::kSelfUpdatedVariable);
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QByteArray(argv[i]));
    }
    const QString programFile = corvana::process::RunningProgramFile();
    const bool logging = argc > 1 && std::strcmp(argv[1], "/log") == 0;
    const corvana::NewCopyOutcome copy = corvana::RunNewCopyIfWaiting(
        programFile, arguments, corvana::RunLog(logging, corvana::RunLogPathFor(programFile)));
    if (copy.state == corvana::NewCopyState::DidNotStart) {
        std::fprintf(stderr, "%s\n", copy.reason.toLocal8Bit().constData());
    }
    std::printf("ran%s:", newCopy ? " as the new copy" : "");
    for (int i = 1; i < argc; ++i) {
        std::printf(" [%s]", argv[i]);
    }
    std::printf("\n");
    return qEnvironmentVariableIsSet(corvana::kSelfUpdatedVariable) ? 4 : 0;
}
