#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvana {

// Longer masks and names match nothing: no file name reaches them, and the bound keeps a
// wildcard match at mask x name steps.
inline constexpr qsizetype kMaxMaskLength = 1024;
inline constexpr qsizetype kMaxMemberNameLength = 4096;

// True when name matches mask: '*' stands for any run of characters, '?' for one; letter
// case is ignored and "\" equals "/".
bool MatchesWildcard(QStringView mask, QStringView name);

// True when one of the masks matches the member: a mask without a folder part is matched
// against the member's file-name part, one with a folder part against the whole name.
bool MemberMatchesMasks(const QStringList& masks, QStringView memberName);

// True for a member that only names a folder (empty file-name part).
bool IsFolderMember(QStringView memberName);

// Where the member lands below the base folder, "/"-separated: its file-name part, or with
// keepFolders its whole name without drive, root, "." and empty parts. Empty when it cannot
// stay inside the base folder (a ".." part) or has no file name.
QString SafeMemberPath(QStringView memberName, bool keepFolders);

}  // namespace corvana
