/*
 * Decides from a member's name alone whether a set of masks selects it and where it may land below
 * a base folder. Its helpers take both slashes as separators, so names from either kind of system
 * are split alike. Selection and placement are independent: a member that matches a mask can still
 * get an empty path, which means it must not be written.
 */
#include "archives/zip_member_names.h"

#include "archives/part_files.h"
#include "core/paths.h"

namespace corvana {
namespace {

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool SameCharacter(QChar a, QChar b) {
    // Folding goes one QChar at a time, so a match consumes one unit on both sides; "ß" does not
    // equal "ss".
    return (IsSeparator(a) && IsSeparator(b)) || a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool HasFolderPart(QStringView name) {
    for (QChar c : name) {
        if (IsSeparator(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MatchesWildcard(QStringView mask, QStringView name) {
    // Greedy match with one back-track point: linear for plain masks, at most
    // mask x name steps for any.
    if (mask.size() > kMaxMaskLength || name.size() > kMaxMemberNameLength) {
        return false;
    }
    // With mask "*.txt" and name "a.b.txt", the first "." matches at 1 but "t" fails against "b",
    // so the star's run grows until the "." at 3 matches and the rest follows.
    qsizetype m = 0;
    qsizetype n = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() &&
                   (mask[m] == QLatin1Char('?') || SameCharacter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which also match nothing, may remain: "a*" takes "a",
    // "a?" does not.
    while (m < mask.size() && mask[m] == QLatin1Char('*')) {
        ++m;
    }
    return m == mask.size();
}

bool MemberMatchesMasks(const QStringList& masks, QStringView memberName) {
    const QStringView fileName = FileNamePart(memberName);
    for (const QString& mask : masks) {
        if (MatchesWildcard(mask, HasFolderPart(mask) ? memberName : fileName)) {
            return true;
        }
    }
    return false;
}

bool IsFolderMember(QStringView memberName) {
    return FileNamePart(memberName).isEmpty();
}

QString SafeMemberPath(QStringView memberName, bool keepFolders) {
    QStringView rest = memberName;
    if (rest.size() >= 2 && rest[1] == QLatin1Char(':') && rest[0].isLetter()) {
        rest = rest.sliced(2);  // a drive letter names no folder of ours
    }
    const QStringView fileName = FileNamePart(rest);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
        IsPartFileName(fileName.toString()) || IsStagedPartFileName(fileName.toString())) {
        return {};
    }
    // Folders are dropped here before they are looked at, so "../b.txt" gives "b.txt", while with
    // keepFolders it is refused.
    if (!keepFolders) {
        return fileName.toString();
    }
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (!IsSeparator(rest[i])) {
            continue;
        }
        const QStringView part = rest.sliced(start, i - start);
        start = i + 1;
        // Refused rather than resolved, so even "a/../b.txt" gives an empty path.
        if (part == QLatin1String("..")) {
            return {};
        }
        if (!part.isEmpty() && part != QLatin1String(".")) {
            parts.append(part.toString());
        }
    }
    // The loop adds only parts that a separator closes, so the last one is added here:
    // "C:\a\.\b/c.txt" becomes "a/b/c.txt".
    parts.append(fileName.toString());
    return parts.join(QLatin1Char('/'));
}

}  // namespace corvana
