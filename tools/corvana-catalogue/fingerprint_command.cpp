/*
 * Prints one tab-separated line per named file and carries on past files that fail, remembering
 * the failure in the exit code. RunFingerprintCommand gets the names from FileNames, checks that
 * each reaches a file, and has FingerprintFields build the cells after the name. Results go to
 * standard output and complaints to standard error, with flushes between them to keep their order.
 */
#include "commands.h"
#include "file_measure.h"

#include "core/errors.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace {

// "\tVERSION\tSIZE\tCHECKSUM\tSHA256\n" as the catalogue's columns and the release manifest want
// them, for the file at path; nullopt with the reason in problem when it cannot be read.
std::optional<QByteArray> FingerprintFields(const QByteArray& name, const QString& path,
                                            QString& problem) {
    FileDescriptor file;
    struct stat status {};
    if (!OpenRegularFile(name, file, status, problem)) {
        return std::nullopt;
    }
    const std::optional<FileMeasure> measure = MeasureOpenFile(file.fd, problem);
    if (!measure) {
        return std::nullopt;
    }
    // The byte sum is written in upper-case hexadecimal without padding, so a sum of 256 appears
    // as 100, while the size is decimal and the digest lower-case hexadecimal.
    return (u'\t' + corvana::FileVersionString(path) + u'\t' + QString::number(measure->size) +
            u'\t' + QString::number(measure->byteSum, 16).toUpper() + u'\t' +
            QString::fromLatin1(measure->sha256.toHex()) + u'\n')
        .toUtf8();
}

// The names to measure, or nullopt after printing help or a usage error into exitCode.
std::optional<Arguments> FileNames(const Arguments& arguments, int& exitCode) {
    if (AsksForHelp(arguments)) {
        exitCode = PrintUsage(FingerprintUsage);
        return std::nullopt;
    }
    Arguments names;
    // Turns false at the first "--"; from then on names that begin with a dash, and even a second
    // "--", are taken as files.
    bool options = true;
    for (const QByteArray& argument : arguments) {
        if (options && argument == "--") {
            // A lone "-" is not an option here but a file of that name.
            options = false;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            exitCode = UsageError("fingerprint", u"unknown option "_qs + ArgumentText(argument),
                                  FingerprintUsage);
            return std::nullopt;
        } else {
            names.append(argument);
        }
    }
    if (names.isEmpty()) {
        exitCode = UsageError("fingerprint", u"no file given"_qs, FingerprintUsage);
        return std::nullopt;
    }
    return names;
}

}  // namespace

const char FingerprintUsage[] =
    "usage: corvana-catalogue fingerprint FILE...\n"
    "       (prints NAME, version, size, byte sum and SHA-256 per file, tab-separated: the file\n"
    "       table's cells and the release manifest's digest)\n";

int RunFingerprintCommand(const Arguments& arguments) {
    int exitCode = ExitDone;
    const std::optional<Arguments> names = FileNames(arguments, exitCode);
    if (!names) {
        return exitCode;
    }
    QTextStream err(stderr);
    for (const QByteArray& name : *names) {
        // The measurements read a missing file as zeros; for a catalogue that is a typo.
        const ReachablePath file(name);
        const QFileInfo info(file.path());
        // An empty path means the name could not be opened, or was itself empty; it is tested
        // before the file information is relied on.
        if (file.path().isEmpty() || !info.isFile()) {
            // Pushes out the lines of earlier files first, so that on a shared terminal or log the
            // complaint follows them.
            std::fflush(stdout);
            err << "corvana-catalogue: " << ArgumentText(name)
                << (info.exists() ? ": not a regular file\n" : ": no such file\n");
            err.flush();
            exitCode = ExitFailed;
            continue;
        }
        try {
            QString problem;
            const std::optional<QByteArray> fields = FingerprintFields(name, file.path(), problem);
            if (!fields) {
                // Thrown so that a failed read is reported by the same handler as an exception
                // from the calls above; the loop then goes on to the next name.
                throw corvana::Exception(ArgumentText(name) + QStringLiteral(": ") + problem);
            }
            // The name goes out as the bytes that were given, not as decoded text, so a name
            // outside the locale's encoding comes through unchanged.
            const QByteArray line = name + *fields;
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        } catch (const corvana::Exception& e) {
            std::fflush(stdout);
            err << "corvana-catalogue: " << e.message() << '\n';
            err.flush();
            exitCode = ExitFailed;
        }
    }
    // Lines may still sit in the stdio buffer, so a full disk can show up only at this flush. Its
    // exit code takes precedence over an ExitFailed from single files.
    if (std::fflush(stdout) != 0) {
        err << "corvana-catalogue: cannot write the fingerprints\n";
        return ExitCannotRead;
    }
    return exitCode;
}
