#pragma once

#include <QString>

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

}  // namespace corvana
