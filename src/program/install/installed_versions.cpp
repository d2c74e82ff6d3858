/*
 * Finds installed program modules whose version differs from the main program's and reports them
 * in one message. The small name tests come first and decide which files count, with the checker
 * itself kept out. InstalledVersionsMismatch then walks the table, applies those tests, reads each
 * remaining module's version from disk and builds the text from what it collected.
 */
#include "program/install/installed_versions.h"

#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "program/connect/catalogue_table.h"
#include "text/text_case.h"

#include <QFileInfo>
#include <QList>

namespace corvana {

namespace {

QString WithoutExe(const QString& name) {
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

struct Mismatch {
    QString name;
    QString version;
};

}  // namespace

bool IsUpdaterFileName(const QString& fileName, const QString& programFilePath) {
    return FileNamePart(fileName).compare(FileNamePart(programFilePath), Qt::CaseInsensitive) == 0;
}

bool IsCheckerFileName(const QString& fileName, const QString& programFilePath) {
    // Both sides lose ".exe" before the comparison, so a row "tool.exe" matches a checker running
    // as "tool", and the reverse.
    return WithoutExe(FileNamePart(fileName))
               .compare(WithoutExe(FileNamePart(programFilePath)), Qt::CaseInsensitive) == 0;
}

bool IsProgramFile(const QString& path, const QString& programFilePath) {
    const QString extension = AsciiLower(ExtensionOf(path));
    if (extension != u".exe" && extension != u".bpl" && extension != u".dll") {
        return false;
    }
    if (IsCheckerFileName(path, programFilePath)) {
        return false;
    }
    // Only a ".bpl" has its version read here; ".exe" and ".dll" are settled by name.
    return extension != u".bpl" || FileVersionString(path).left(3) == u"6.0";
}

QString InstalledVersionsMismatch(const UpdateTable& table, const QString& folder,
                                  const QString& programFilePath) {
    const QString mainVersion =
        FileVersionString(LocalPathOf(folder, QString::fromUtf16(MainProgramName)));
    const QString programFolder = QFileInfo(programFilePath).absolutePath();
    QList<Mismatch> mismatches;
    // The header row's "filename" has no extension and is never a module: rows 1.. only.
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString& fileName = table.row(row).fileName;
        // Tested before the name is joined to the program folder, so a name that fails is not
        // looked up on disk.
        if (!IsContainedFileName(fileName)) {
            continue;
        }
        const QString path = LocalPathOf(programFolder, fileName);
        if (!IsVersionedKind(FileKindOf(ExtensionOf(path))) || !QFileInfo(path).isFile() ||
            !IsProgramFile(path, programFilePath)) {
            continue;
        }
        const QString version = FileVersionString(path);
        // Modules of another major and minor version are not the suite's.
        if (version.isEmpty() || version.left(3) != mainVersion.left(3) || version == mainVersion) {
            continue;
        }
        mismatches.append({FileNamePart(path), version});
    }
    if (mismatches.isEmpty()) {
        return {};
    }
    QString list;
    // Stops before the last entry, whose version goes to %4 instead of into brackets; with a
    // single mismatch the loop does not run.
    for (qsizetype i = 0; i + 1 < mismatches.size(); ++i) {
        list += mismatches[i].name + u'(' + mismatches[i].version + QStringLiteral(")  ");
    }
    list += mismatches.back().name;
    return QStringLiteral("%1 = version %2 but %3 = %4")
        .arg(QString::fromUtf16(MainProgramName), mainVersion, list, mismatches.back().version);
}

}  // namespace corvana
