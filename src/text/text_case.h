#pragma once

#include <QString>

namespace corvana {

// text with A to Z lowered; every other character keeps its case, whatever the locale.
inline QString AsciiLower(QString text) {
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return text;
}

}  // namespace corvana
