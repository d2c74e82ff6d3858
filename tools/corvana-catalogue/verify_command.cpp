// verify URL [--key PUBFILE]: the live release as every checker fetches it.
#include "command_options.h"
#include "commands.h"
#include "live_release_check.h"

#include "signatures/minisign_keys.h"

#include <optional>

namespace {

constexpr qint64 kPublicKeyFileLimit = 4096;

// The base64 key line of a minisign public key file (its comment line, if any, ignored);
// nullopt with the reason in problem.
std::optional<QByteArray> PublicKeyLine(const QByteArray& name, QString& problem) {
    // A failed read has its reason in problem already, which the caller prints.
    const std::optional<QByteArray> bytes = ReadBoundedFile(name, kPublicKeyFileLimit, problem);
    if (!bytes) {
        return std::nullopt;
    }
    // The first line that is neither blank nor a comment decides: if it does not parse, later
    // lines are not tried.
    for (const QByteArray& line : bytes->split('\n')) {
        // Trimming also drops the "\r" that a file with Windows line ends keeps after the split.
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("untrusted comment:")) {
            continue;
        }
        // Parsing serves only as a check here; the text of the line is what goes back, and a
        // failure leaves its reason in problem.
        if (corvana::ParseMinisignPublicKeyLine(QString::fromLatin1(trimmed), problem)) {
            return trimmed;
        }
        return std::nullopt;
    }
    // Reached when every line was blank or a comment, an empty file included.
    problem = QStringLiteral("not a minisign public key file");
    return std::nullopt;
}

}  // namespace

const char VerifyUsage[] =
    "usage: corvana-catalogue verify URL [--key PUBFILE]\n"
    "       (fetches the live release at URL, the server base as CORVANA_SERVER takes it, as a\n"
    "       checker does: the page, corvana_release.txt and its signature (verified with the\n"
    "       public key file PUBFILE), the serial and expiry, every archive's status, type, size\n"
    "       and SHA-256, and Range answers; exit 0 when all is right, 1 naming each problem;\n"
    "       a release that expires within 30 days is a warning)\n";

// Arguments are settled before the release is checked: the address first, then the key file, so a
// bad address is a usage error even when the key file is unreadable too.
int RunVerifyCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(VerifyUsage);
    }
    QString problem;
    const std::optional<CommandOptions> options =
        ParseCommandOptions(arguments, {}, {"--key"}, 1, "URL", problem);
    if (!options) {
        return UsageError("verify", problem, VerifyUsage);
    }
    const QString url = ArgumentText(options->operands.first());
    if (!IsLiveReleaseUrl(url)) {
        return UsageError("verify", QStringLiteral("not an http:// or https:// address: ") + url,
                          VerifyUsage);
    }
    // Stays empty without --key; a key that was asked for but cannot be used ends the command
    // instead of passing on as empty.
    QByteArray key;
    if (options->has("--key")) {
        const std::optional<QByteArray> line = PublicKeyLine(options->value("--key"), problem);
        if (!line) {
            return Fail("verify", ExitCannotRead,
                        QStringLiteral("cannot use the public key %1: %2")
                            .arg(ArgumentText(options->value("--key")), problem));
        }
        key = *line;
    }
    // The check's own result becomes the exit code.
    return VerifyLiveRelease(url, key);
}
