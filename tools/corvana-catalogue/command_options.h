#pragma once

#include "command_line.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

// A command's options (each "--name VALUE", at most once) and its operands, in order.
struct CommandOptions {
    QHash<QByteArray, QByteArray> values;
    QList<QByteArray> operands;

    bool has(const char* option) const { return values.contains(option); }
    QByteArray value(const char* option) const { return values.value(option); }
};

// Reads arguments as the options named in needed and optional (each taking a value) and exactly
// operandCount operands; nullopt with the problem ("--to is missing", "unexpected argument X",
// "--keep-old given twice", "no site given") otherwise.
std::optional<CommandOptions> ParseCommandOptions(const Arguments& arguments,
                                                  std::initializer_list<const char*> needed,
                                                  std::initializer_list<const char*> optional,
                                                  qsizetype operandCount, const char* operandName,
                                                  QString& problem);

// A plain decimal number from least to most (no sign, no leading zero); nullopt otherwise.
std::optional<std::uint64_t> DecimalInRange(const QByteArray& text, std::uint64_t least,
                                            std::uint64_t most);
