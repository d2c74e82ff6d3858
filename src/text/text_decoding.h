#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace corvana {

// How bytes without a byte-order mark are read.
enum class BomlessText {
    Windows1252,          // always the suite's 8-bit code page
    Utf8ElseWindows1252,  // UTF-8 when the bytes are valid UTF-8, else Windows-1252
};

// Decodes bytes; a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects that encoding and is
// dropped, otherwise bomless decides.
QString DecodeText(QByteArrayView bytes, BomlessText bomless);

// Splits text into lines ended by CR LF, CR or LF; a break at the very end adds no empty line.
QStringList SplitLines(QStringView text);

}  // namespace corvana
