#pragma once

#include <QStringView>

namespace corvana {

// Drops leading and trailing characters up to U+0020 (blanks and control characters alike),
// the trim the suite's files and settings have always been read with.
constexpr QStringView TrimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 0x20) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

}  // namespace corvana
