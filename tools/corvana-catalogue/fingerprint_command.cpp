#include "commands.h"

#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "platform/errors.h"

#include <QFileInfo>
#include <QTextStream>

namespace {

// One line "NAME\tVERSION\tSIZE\tCHECKSUM" as the catalogue's columns want them.
QString FingerprintLine(const QString& name) {
    const std::uint64_t sum = corvana::FileByteSum(name);
    return name + u'\t' + corvana::FileVersionString(name) + u'\t' +
           QString::number(corvana::LocalFileSize(name)) + u'\t' +
           QString::number(sum, 16).toUpper() + u'\n';
}

}  // namespace

int RunFingerprintCommand(const QStringList& arguments) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.isEmpty()) {
        err << "usage: corvana-catalogue fingerprint FILE...\n";
        return 2;
    }
    int exitCode = 0;
    for (const QString& name : arguments) {
        // The measurements read a missing file as zeros; for a catalogue that is a typo.
        const QFileInfo info(name);
        if (!info.isFile()) {
            out.flush();
            err << "corvana-catalogue: " << name
                << (info.exists() ? ": not a regular file\n" : ": no such file\n");
            exitCode = 1;
            continue;
        }
        try {
            out << FingerprintLine(name);
        } catch (const corvana::Exception& e) {
            out.flush();
            err << "corvana-catalogue: " << e.message() << '\n';
            exitCode = 1;
        }
    }
    return exitCode;
}
