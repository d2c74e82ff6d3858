// make --program DIR --documents DIR --manifest FILE --out SITE [--key FILE]: the release's
// archives and catalogue page (and its signature) under SITE/downloads/version6/.
//
// Exit codes: 0 done; 1 the manifest or the release is wrong, or the site cannot be written;
// 2 wrong use; 3 the manifest or the key cannot be read.
#include "commands.h"
#include "release_manifest.h"
#include "release_site.h"
#include "secret_key_file.h"

#include "core/errors.h"
#include "local_installation/CV6_installable_files_types.h"
#include "platform/build_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace {

struct MakeArguments {
    QHash<QByteArray, QByteArray> values;  // option -> its argument
};

constexpr const char* kNeededOptions[] = {"--program", "--documents", "--manifest", "--out"};
constexpr const char* kOptionalOptions[] = {"--key"};

bool IsOption(const QByteArray& argument) {
    for (const char* option : kNeededOptions) {
        if (argument == option) {
            return true;
        }
    }
    return argument == kOptionalOptions[0];
}

std::optional<MakeArguments> ParseArguments(const Arguments& arguments, QString& problem) {
    MakeArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (!IsOption(argument)) {
            problem = QStringLiteral("unexpected argument ") + ArgumentText(argument);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            problem = ArgumentText(argument) + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        if (parsed.values.contains(argument)) {
            problem = ArgumentText(argument) + QStringLiteral(" given twice");
            return std::nullopt;
        }
        parsed.values.insert(argument, arguments[++i]);
    }
    for (const char* option : kNeededOptions) {
        if (!parsed.values.contains(option)) {
            problem = QLatin1StringView(option) + QStringLiteral(" is missing");
            return std::nullopt;
        }
    }
    return parsed;
}

// Makes the folder and its parents, as QDir::mkpath does for text; the first error, else 0.
int MakeFolderPath(const QByteArray& name) {
    int error = 0;
    for (qsizetype slash = name.indexOf('/', 1);; slash = name.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? name : name.first(slash);
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST && error == 0) {
            error = errno;
        }
        if (slash < 0) {
            // A parent that could not be made is no error when the folder exists anyway.
            struct stat status {};
            return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : error;
        }
    }
}

// The release file of each entry; every entry whose file is missing adds an error.
QList<ReleaseFile> FindReleaseFiles(const QList<ManifestEntry>& entries,
                                    const QString& documentsFolder, const QString& programFolder,
                                    const QString& shownManifest, QStringList& errors) {
    QList<ReleaseFile> files;
    for (const ManifestEntry& entry : entries) {
        const QString folder =
            corvana::DestinationFolder(entry.fileName, documentsFolder, programFolder);
        const QString path = QDir(folder).filePath(SlashedFileName(entry.fileName));
        if (!QFileInfo(path).isFile()) {
            errors.append(QStringLiteral("%1:%2: file \"%3\" is not in %4")
                              .arg(shownManifest)
                              .arg(entry.line)
                              .arg(entry.fileName, QDir::toNativeSeparators(folder)));
            continue;
        }
        files.append({entry, path});
    }
    return files;
}

}  // namespace

const char MakeUsage[] =
    "usage: corvana-catalogue make --program DIR --documents DIR --manifest FILE --out SITE\n"
    "                              [--key FILE]\n"
    "       (FILE lines: ARCHIVE<TAB>FILE<TAB>DESCRIPTION; writes the archives and\n"
    "       corvana_versions.htm, signed with the secret key FILE, into SITE/downloads/version6)\n";

int RunMakeCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(MakeUsage);
    }
    QString problem;
    const std::optional<MakeArguments> parsed = ParseArguments(arguments, problem);
    if (!parsed) {
        return UsageError("make", problem, MakeUsage);
    }
    const auto& values = parsed->values;
    const ReachablePath program(values["--program"]);
    const ReachablePath documents(values["--documents"]);
    for (const auto* folder : {&program, &documents}) {
        if (folder->path().isEmpty() || !QFileInfo(folder->path()).isDir()) {
            const QByteArray& name = values[folder == &program ? "--program" : "--documents"];
            return UsageError("make", QStringLiteral("not a folder: ") + ArgumentText(name),
                              MakeUsage);
        }
    }
    std::optional<corvana::Ed25519SecretKey> key;
    if (values.contains("--key")) {
        key = ReadSecretKeyFile(values["--key"], problem);
        if (!key) {
            return Fail("make", ExitCannotRead,
                        QStringLiteral("cannot use the key %1: %2")
                            .arg(ArgumentText(values["--key"]), problem));
        }
    }
    const QString shownManifest = ArgumentText(values["--manifest"]);
    const std::optional<QByteArray> manifest = ReadPageFile(values["--manifest"], problem);
    if (!manifest) {
        return Fail("make", ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(shownManifest, problem));
    }
    QStringList errors;
    const QList<ManifestEntry> entries = ReadManifest(*manifest, shownManifest, errors);
    const QList<ReleaseFile> files =
        FindReleaseFiles(entries, documents.path(), program.path(), shownManifest, errors);
    if (errors.isEmpty() && files.isEmpty()) {
        errors.append(shownManifest + QStringLiteral(": lists no file"));
    }
    if (!errors.isEmpty()) {
        return Fail("make", ExitFailed,
                    errors.join(u'\n') + QStringLiteral("\nnothing was written"));
    }
    const QByteArray& siteName = values["--out"];
    // A site whose name text cannot carry is reached through a descriptor, so it must exist.
    if (!IsTextName(siteName)) {
        if (const int error = MakeFolderPath(siteName); error != 0) {
            return Fail("make", ExitFailed,
                        QStringLiteral("Cannot make the folder %1: %2")
                            .arg(ArgumentText(siteName), SystemError(error)));
        }
    }
    const ReachablePath site(siteName);
    if (site.path().isEmpty() && !siteName.isEmpty()) {  // empty: the current folder
        return Fail("make", ExitFailed,
                    QStringLiteral("Cannot open the folder %1: %2")
                        .arg(ArgumentText(siteName), SystemError(errno)));
    }
    const QString versionFolder =
        QDir(site.path())
            .filePath(QStringLiteral("downloads/version%1").arg(corvana::SuiteMajorVersion));
    try {
        MakeReleaseSite(files, versionFolder, key ? &*key : nullptr);
    } catch (const corvana::Exception& e) {
        return Fail("make", ExitFailed, e.message());
    }
    return ExitDone;
}
