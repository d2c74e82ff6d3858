// keygen --out NAME and sign FILE --key KEY: the maker's minisign key pair and a file's minisign
// signature. The secret key only ever comes from and goes to a file.
#include "commands.h"
#include "key_files.h"
#include "whole_file.h"

#include "core/errors.h"
#include "signatures/minisign_signature.h"

#include <QDateTime>
#include <QTextStream>

#include <optional>

namespace {

// The value of the one option of a command that takes one option and up to one operand.
struct OneOption {
    // Set in every result that ParseOneOption returns, so callers may dereference it unchecked.
    // operand is set only if the command takes one.
    std::optional<QByteArray> value;
    std::optional<QByteArray> operand;
};

// Goes through the arguments once, with option and operand in either order. problem must be empty
// on entry, since the last line decides by it. For "doc --key k", doc becomes the operand, then k
// the value.
std::optional<OneOption> ParseOneOption(const Arguments& arguments, const char* option,
                                        bool takesOperand, QString& problem) {
    OneOption parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The argument after the option is its value whatever it looks like, even with a leading
        // "-". The ++i steps over it, so that it is not taken for an operand as well.
        if (arguments[i] == option && i + 1 < arguments.size() && !parsed.value) {
            parsed.value = arguments[++i];
        } else if (arguments[i] == option) {
            // Two cases end here: a value is already there, or the option is the last argument.
            // "--key k --key" counts as given twice.
            problem = QLatin1StringView(option) + (parsed.value ? QStringLiteral(" given twice")
                                                                : QStringLiteral(" needs a value"));
            return std::nullopt;
        } else if (takesOperand && !parsed.operand && !arguments[i].startsWith('-')) {
            // A leading "-" is never an operand, so a file named -x has to be given as ./-x. A
            // second operand falls through to the error below.
            parsed.operand = arguments[i];
        } else {
            problem = QStringLiteral("unexpected argument ") + ArgumentText(arguments[i]);
            return std::nullopt;
        }
    }
    if (!parsed.value) {
        problem = QLatin1StringView(option) + QStringLiteral(" is missing");
    } else if (takesOperand && !parsed.operand) {
        problem = QStringLiteral("no file given");
    }
    return problem.isEmpty() ? std::optional(parsed) : std::nullopt;
}

}  // namespace

const char KeygenUsage[] =
    "usage: corvana-catalogue keygen --out NAME\n"
    "       (writes a new minisign key pair: NAME.key, the secret key, mode 0600, not encrypted,\n"
    "       and NAME.pub; prints the public key for the build setting\n"
    "       CORVANA_CATALOGUE_PUBLIC_KEY)\n";

const char SignUsage[] =
    "usage: corvana-catalogue sign FILE --key KEY\n"
    "       (writes FILE.minisig, FILE's minisign signature, with the secret key file KEY)\n";

// Help is looked for before the parsing, which would refuse it as an unexpected argument.
int RunKeygenCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(KeygenUsage);
    }
    QString problem;
    const std::optional<OneOption> parsed = ParseOneOption(arguments, "--out", false, problem);
    if (!parsed) {
        return UsageError("keygen", problem, KeygenUsage);
    }
    const corvana::MinisignSecretKey key = corvana::MinisignSecretKey::Generate();
    // The public key is printed only once this has succeeded, so a build is never set up with a
    // key whose secret half was not saved.
    if (!WriteKeyFiles(*parsed->value, key, problem)) {
        return Fail("keygen", ExitCannotRead, QStringLiteral("cannot write the key: ") + problem);
    }
    // Standard output gets just this NAME=value line, while the secret key goes only to
    // WriteKeyFiles.
    QTextStream(stdout) << "CORVANA_CATALOGUE_PUBLIC_KEY="
                        << corvana::MinisignPublicKeyLine(key.publicKey()) << '\n';
    return ExitDone;
}

int RunSignCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(SignUsage);
    }
    QString problem;
    const std::optional<OneOption> parsed = ParseOneOption(arguments, "--key", true, problem);
    if (!parsed) {
        return UsageError("sign", problem, SignUsage);
    }
    // The key comes first, so a bad key is reported before the file to sign is read.
    const std::optional<corvana::MinisignSecretKey> key =
        ReadSecretKeyFile(*parsed->value, problem);
    if (!key) {
        return Fail(
            "sign", ExitCannotRead,
            QStringLiteral("cannot use the key %1: %2").arg(ArgumentText(*parsed->value), problem));
    }
    // Kept as the bytes the user gave, for reading and for naming the signature file. The trusted
    // comment takes only the part after the last "/": out/a.zip gives a.zip, and with no slash
    // lastIndexOf returns -1, so the slice starts at 0.
    const QByteArray& name = *parsed->operand;
    const std::optional<QByteArray> bytes = ReadPageFile(name, problem);
    if (!bytes) {
        return Fail("sign", ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(ArgumentText(name), problem));
    }
    // minisign's own trusted comment: when it was signed and what.
    const QString trusted = QStringLiteral("timestamp:%1\tfile:%2\thashed")
                                .arg(QDateTime::currentSecsSinceEpoch())
                                .arg(ArgumentText(name.sliced(name.lastIndexOf('/') + 1)));
    try {
        // The signature covers the bytes read above, not the file as it may be by now. The name is
        // a byte string, which picks the WriteWholeFile overload that does not turn it into text
        // first.
        WriteWholeFile(name + ".minisig", corvana::SignMinisign(*bytes, *key, trusted));
    } catch (const corvana::Exception& e) {
        return Fail("sign", ExitFailed, e.message());
    }
    return ExitDone;
}
