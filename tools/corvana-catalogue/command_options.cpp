/*
 * Splits a command's argument list into option values and operands, and reads plain decimal
 * numbers. The list is walked once from left to right, and only then is it searched for what is
 * missing, so a repeated or unexpected argument is reported before an absent one. Both functions
 * refuse by returning nullopt; only the option parser also leaves words in problem.
 */
#include "command_options.h"

#include <algorithm>

std::optional<CommandOptions> ParseCommandOptions(const Arguments& arguments,
                                                  std::initializer_list<const char*> needed,
                                                  std::initializer_list<const char*> optional,
                                                  qsizetype operandCount, const char* operandName,
                                                  QString& problem) {
    // Names must match byte for byte, so "--to=x" does not count as "--to" and ends up as an
    // unexpected argument.
    const auto isOption = [&](const QByteArray& argument) {
        const auto named = [&](const char* option) { return argument == option; };
        return std::any_of(needed.begin(), needed.end(), named) ||
               std::any_of(optional.begin(), optional.end(), named);
    };
    CommandOptions parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (isOption(argument)) {
            if (i + 1 >= arguments.size()) {
                problem = ArgumentText(argument) + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            if (parsed.values.contains(argument)) {
                problem = ArgumentText(argument) + QStringLiteral(" given twice");
                return std::nullopt;
            }
            // The increment steps over the value, so the loop never looks at it as an argument of
            // its own: a value may begin with '-' or even equal an option's name.
            parsed.values.insert(argument, arguments[++i]);
        } else if (!argument.startsWith('-') && parsed.operands.size() < operandCount) {
            parsed.operands.append(argument);
        } else {
            problem = QStringLiteral("unexpected argument ") + ArgumentText(argument);
            return std::nullopt;
        }
    }
    // An absent optional option is no error; callers tell it from an empty value with has().
    for (const char* option : needed) {
        if (!parsed.values.contains(option)) {
            problem = QLatin1StringView(option) + QStringLiteral(" is missing");
            return std::nullopt;
        }
    }
    if (parsed.operands.size() < operandCount) {
        problem = QStringLiteral("no %1 given").arg(QLatin1StringView(operandName));
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::uint64_t> DecimalInRange(const QByteArray& text, std::uint64_t least,
                                            std::uint64_t most) {
    // Twenty digits is the length of the largest 64-bit value, 18446744073709551615. A lone "0"
    // passes, "07" does not.
    if (text.isEmpty() || text.size() > 20 || (text.startsWith('0') && text.size() > 1)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (c < '0' || c > '9' || value > (most - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // The lower bound can only be tested on the whole number: with least 10, "12" passes through 1
    // on its way.
    return value >= least ? std::optional(value) : std::nullopt;
}
