#pragma once

#include "command_line.h"

#include <QDir>
#include <QString>
#include <QStringList>

struct SiteSummary;

// Holds an exclusive lock on the site's folder while a make writes it, so that two makes never
// interleave and a staging folder found without a live make is a killed run's leftover.
class SiteLock {
public:
    explicit SiteLock(const QString& folder);
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;

private:
    FileDescriptor file_;
};

// The template of a staging folder's name, for QTemporaryDir.
QString StagingTemplate();

// Removes the staging folders of makes that were killed, which would otherwise be published.
void RemoveLeftoverStaging(const QDir& folder);

// Throws when a name the site holds as something else than a plain file would stop the renames.
void CheckReplaceable(const QDir& folder, const QStringList& names);

// The archives the page at path lists in its zip table; none when there is no readable page.
QStringList ListedArchives(const QString& pagePath);

// Removes each of the earlier archives that is not among the new ones (letter case ignored):
// plain ".zip" files only. Each goes into summary's removed or unremoved list.
void RemoveUnlistedArchives(const QDir& folder, const QStringList& earlier,
                            const QStringList& current, SiteSummary& summary);
