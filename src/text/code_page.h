#pragma once

#include <QByteArray>
#include <QString>

namespace corvana {

// Windows-1252, the 8-bit code page of the suite's own files. Bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
QString DecodeWindows1252(QByteArrayView bytes);

// Characters outside Windows-1252 become "?".
QByteArray EncodeWindows1252(QStringView text);

}  // namespace corvana
