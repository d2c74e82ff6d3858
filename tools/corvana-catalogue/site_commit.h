#pragma once

#include <QList>
#include <QString>

// Puts staged files in place in the site's folder, each by a rename over its name, keeping every
// file it replaces or removes (as a hard link, else a copy, in keepFolder) until finish(); on a
// failure, or when it goes unfinished, the earlier files are put back and the new ones removed.
class SiteCommit {
public:
    SiteCommit(const QString& folder, const QString& keepFolder);
    ~SiteCommit();
    SiteCommit(const SiteCommit&) = delete;
    SiteCommit& operator=(const SiteCommit&) = delete;

    // Renames stagedPath over the folder's name; throws corvana::Exception saying why not.
    void replace(const QString& stagedPath, const QString& name);
    // Removes the folder's name, when it is there; throws corvana::Exception saying why not.
    void remove(const QString& name);
    // The new files stay; the kept earlier ones go with keepFolder.
    void finish();
    // Puts the earlier files back; false when one of them could not be, which then stays in
    // keepFolder.
    bool rollBack();

private:
    struct Step {
        QString name;
        bool hadEarlier = false;
    };
    // Keeps the earlier file of name, when there is one; throws when it cannot.
    Step keep(const QString& name);

    QString folder_;
    QString keepFolder_;
    QList<Step> steps_;
    bool finished_ = false;
};
