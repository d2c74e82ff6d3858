/*
 * Makes real version-resource DLLs for tests by driving the mingw-w64 binutils.
 * VersionInfoScript() produces resource-script text; BuildResourceModule() saves such a text,
 * compiles it to an object with windres and links that with ld. Both tools go through Run(), which
 * fills in the error text, so a failed step only has to return an empty path.
 */
#include "support/pe_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace corvana::testing {

namespace {

QString VersionText(const VersionQuad& v, QChar separator) {
    QStringList parts;
    for (const std::uint16_t n : v) {
        parts << QString::number(n);
    }
    return parts.join(separator);
}

bool Run(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    // Merging the channels puts the tool's diagnostics into readAll(), which the failure text
    // below quotes.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Covers a program that can't be started as well as one still running after 60 s; in that case
    // the QProcess destructor kills it.
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        *error = program + QStringLiteral(": ") + process.errorString() +
                 QStringLiteral(" (install binutils-mingw-w64 and cpp: tools/install-deps)");
        return false;
    }
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

}  // namespace

QString VersionInfoScript(const VersionQuad& fileVersion, const VersionQuad& productVersion, int id,
                          int language) {
    // Four upper-case hex digits, so 0x409 becomes "0409".
    const QString lang = QString::number(language, 16).rightJustified(4, u'0').toUpper();
    // LANGUAGE takes the id in two parts, the low ten bits as the primary language and the rest as
    // the sublanguage: 0x409 gives 9 and 1. FILETYPE 2 marks a DLL, matching what
    // BuildResourceModule() links.
    return QStringLiteral(
               "LANGUAGE %1, %2\n"
               "%3 VERSIONINFO\n"
               "FILEVERSION %4\n"
               "PRODUCTVERSION %5\n"
               "FILEFLAGSMASK 0x3f\n"
               "FILEFLAGS 0\n"
               "FILEOS 0x40004\n"
               "FILETYPE 2\n"
               "FILESUBTYPE 0\n"
               "BEGIN\n"
               "  BLOCK \"StringFileInfo\"\n"
               "  BEGIN\n"
               "    BLOCK \"%604B0\"\n"
               "    BEGIN\n"
               "      VALUE \"FileVersion\", \"%7\"\n"
               "      VALUE \"ProductVersion\", \"%8\"\n"
               "    END\n"
               "  END\n"
               "  BLOCK \"VarFileInfo\"\n"
               "  BEGIN\n"
               "    VALUE \"Translation\", 0x%6, 1200\n"
               "  END\n"
               "END\n")
        .arg(language & 0x3FF)
        .arg(language >> 10)
        .arg(id)
        .arg(VersionText(fileVersion, u','), VersionText(productVersion, u','), lang,
             VersionText(fileVersion, u'.'), VersionText(productVersion, u'.'));
}

// The script and object stay in dir beside the module, as name.rc and name.o; building the same
// name again overwrites them.
QString BuildResourceModule(const QString& dir, const QString& name, PeArch arch,
                            const QString& script, QString* error) {
    const QString prefix = arch == PeArch::Pe32Plus ? QStringLiteral("x86_64-w64-mingw32-")
                                                    : QStringLiteral("i686-w64-mingw32-");
    const QString scriptPath = QDir(dir).filePath(name + QStringLiteral(".rc"));
    const QString objectPath = QDir(dir).filePath(name + QStringLiteral(".o"));
    const QString modulePath = QDir(dir).filePath(name);
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + scriptPath;
        return {};
    }
    // Closing flushes the script to disk; windres reads it by path and could otherwise see an
    // incomplete file.
    file.close();
    // cpp is named explicitly because windres would otherwise look for a gcc to preprocess the
    // script.
    if (!Run(prefix + QStringLiteral("windres"),
             {QStringLiteral("--preprocessor=cpp"), QStringLiteral("-i"), scriptPath,
              QStringLiteral("-o"), objectPath},
             error)) {
        return {};
    }
    // No entry point and no time stamp: a resource-only DLL with stable bytes.
    if (!Run(
            prefix + QStringLiteral("ld"),
            {QStringLiteral("--dll"), QStringLiteral("-e"), QStringLiteral("0"),
             QStringLiteral("--no-insert-timestamp"), QStringLiteral("-o"), modulePath, objectPath},
            error)) {
        return {};
    }
    return modulePath;
}

}  // namespace corvana::testing
