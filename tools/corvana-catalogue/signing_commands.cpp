// keygen --out FILE and sign PAGE --key FILE: the maker's Ed25519 key and the page's detached
// signature. The secret key only ever comes from and goes to a file.
#include "commands.h"
#include "secret_key_file.h"
#include "whole_file.h"

#include "core/errors.h"

#include <QTextStream>

#include <optional>

namespace {

// The value of the one option of a command that takes one option and up to one operand.
struct OneOption {
    std::optional<QByteArray> value;
    std::optional<QByteArray> operand;
};

std::optional<OneOption> ParseOneOption(const Arguments& arguments, const char* option,
                                        bool takesOperand, QString& problem) {
    OneOption parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == option && i + 1 < arguments.size() && !parsed.value) {
            parsed.value = arguments[++i];
        } else if (arguments[i] == option) {
            problem = QLatin1StringView(option) + (parsed.value ? QStringLiteral(" given twice")
                                                                : QStringLiteral(" needs a value"));
            return std::nullopt;
        } else if (takesOperand && !parsed.operand && !arguments[i].startsWith('-')) {
            parsed.operand = arguments[i];
        } else {
            problem = QStringLiteral("unexpected argument ") + ArgumentText(arguments[i]);
            return std::nullopt;
        }
    }
    if (!parsed.value) {
        problem = QLatin1StringView(option) + QStringLiteral(" is missing");
    } else if (takesOperand && !parsed.operand) {
        problem = QStringLiteral("no page given");
    }
    return problem.isEmpty() ? std::optional(parsed) : std::nullopt;
}

}  // namespace

const char KeygenUsage[] =
    "usage: corvana-catalogue keygen --out FILE\n"
    "       (writes a new secret key to FILE, mode 0600, and prints the public key for the\n"
    "       build setting CORVANA_CATALOGUE_PUBLIC_KEY)\n";

const char SignUsage[] =
    "usage: corvana-catalogue sign PAGE --key FILE\n"
    "       (writes PAGE.sig, the detached signature of PAGE's bytes, with the secret key FILE)\n";

int RunKeygenCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(KeygenUsage);
    }
    QString problem;
    const std::optional<OneOption> parsed = ParseOneOption(arguments, "--out", false, problem);
    if (!parsed) {
        return UsageError("keygen", problem, KeygenUsage);
    }
    const corvana::Ed25519SecretKey key = corvana::Ed25519SecretKey::Generate();
    if (!WriteSecretKeyFile(*parsed->value, key, problem)) {
        return Fail(
            "keygen", ExitCannotRead,
            QStringLiteral("cannot write %1: %2").arg(ArgumentText(*parsed->value), problem));
    }
    QTextStream(stdout) << "CORVANA_CATALOGUE_PUBLIC_KEY=" << key.publicKey().toHex() << '\n';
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
    const std::optional<corvana::Ed25519SecretKey> key = ReadSecretKeyFile(*parsed->value, problem);
    if (!key) {
        return Fail(
            "sign", ExitCannotRead,
            QStringLiteral("cannot use the key %1: %2").arg(ArgumentText(*parsed->value), problem));
    }
    const QString shownPage = ArgumentText(*parsed->operand);
    const std::optional<QByteArray> page = ReadPageFile(*parsed->operand, problem);
    if (!page) {
        return Fail("sign", ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(shownPage, problem));
    }
    try {
        WriteWholeFile(*parsed->operand + ".sig", key->sign(*page));
    } catch (const corvana::Exception& e) {
        return Fail("sign", ExitFailed, e.message());
    }
    return ExitDone;
}
