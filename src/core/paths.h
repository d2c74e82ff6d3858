#pragma once

#include <QString>
#include <QStringView>

namespace corvana {

// Folders here are "/"-delimited; catalogue names may still use "\" (see the callers).
inline constexpr char16_t PathDelimiter = u'/';

// folder with a trailing "/" added when it lacks one ("" becomes "/").
inline QString WithTrailingDelimiter(QString folder) {
    if (!folder.endsWith(PathDelimiter)) {
        folder += PathDelimiter;
    }
    return folder;
}

// folder without its trailing "/"s; the root "/" stays itself.
inline QString WithoutTrailingDelimiter(QString folder) {
    while (folder.size() > 1 && folder.endsWith(PathDelimiter)) {
        folder.chop(1);
    }
    return folder;
}

// The file-name part of a name or path: what follows its last "/" or "\".
inline QStringView FileNamePart(QStringView nameOrPath) {
    qsizetype start = nameOrPath.size();
    while (start > 0 && nameOrPath[start - 1] != u'/' && nameOrPath[start - 1] != u'\\') {
        --start;
    }
    return nameOrPath.sliced(start);
}

inline QString FileNamePart(const QString& nameOrPath) {
    return FileNamePart(QStringView(nameOrPath)).toString();
}

}  // namespace corvana
