/*
 * Swaps files in one by one while keeping an undo list. replace and remove first have keep save
 * the earlier file, then record the step, then change the folder, so whatever has changed is on
 * the list. finish drops the list, while rollBack, called directly or by the destructor, works
 * through it from the end.
 */
#include "site_commit.h"

#include "command_line.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using corvana::Exception;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const QString& path) {
    struct stat status {};
    return ::lstat(Native(path).constData(), &status) == 0;
}

}  // namespace

// keepFolder must be on the same file system as folder, because rollBack moves files back by
// rename.
SiteCommit::SiteCommit(const QString& folder, const QString& keepFolder)
    : folder_(folder), keepFolder_(keepFolder) {
    if (!QDir().mkpath(keepFolder_)) {
        throw Exception(
            QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(keepFolder_)));
    }
}

SiteCommit::~SiteCommit() {
    // A destructor can't report that a file stayed behind, so callers that need to know call
    // rollBack themselves.
    if (!finished_) {
        rollBack();
    }
}

// Changes nothing in the site's folder. If it throws, no step is recorded and none is needed. A
// name already kept can't be kept again: link refuses an existing name and QFile::copy does not
// overwrite.
SiteCommit::Step SiteCommit::keep(const QString& name) {
    const QString target = QDir(folder_).filePath(name);
    Step step{name, Exists(target)};
    if (!step.hadEarlier) {
        return step;
    }
    const QString kept = QDir(keepFolder_).filePath(name);
    // A hard link keeps the earlier file without copying it; a file system without links gets
    // a copy.
    if (::link(Native(target).constData(), Native(kept).constData()) != 0 &&
        !QFile::copy(target, kept)) {
        throw Exception(QStringLiteral("Cannot keep the earlier %1 while the new one goes in: %2")
                            .arg(QDir::toNativeSeparators(target), SystemError(errno)));
    }
    return step;
}

void SiteCommit::replace(const QString& stagedPath, const QString& name) {
    // Recorded before the rename, so a failed rename is undone like a finished one.
    steps_.append(keep(name));
    const QString target = QDir(folder_).filePath(name);
    if (std::rename(Native(stagedPath).constData(), Native(target).constData()) != 0) {
        throw Exception(QStringLiteral("Cannot put %1 in place: %2")
                            .arg(QDir::toNativeSeparators(target), SystemError(errno)));
    }
}

void SiteCommit::remove(const QString& name) {
    const QString target = QDir(folder_).filePath(name);
    if (!Exists(target)) {
        return;
    }
    steps_.append(keep(name));
    // Only the name goes; the content lives on through the link or copy in keepFolder.
    if (::unlink(Native(target).constData()) != 0) {
        throw Exception(QStringLiteral("Cannot remove the earlier %1: %2")
                            .arg(QDir::toNativeSeparators(target), SystemError(errno)));
    }
}

void SiteCommit::finish() {
    finished_ = true;
    steps_.clear();
}

bool SiteCommit::rollBack() {
    bool whole = true;
    // Backwards, so that the page, put in place last, is the first to be the earlier one again.
    for (qsizetype i = steps_.size() - 1; i >= 0; --i) {
        const QString target = QDir(folder_).filePath(steps_[i].name);
        if (steps_[i].hadEarlier) {
            const QString kept = QDir(keepFolder_).filePath(steps_[i].name);
            // The rename stands before "&& whole", so it runs even after an earlier one has
            // failed. If the new file never got in, both names may be links to the same file;
            // rename then does nothing and reports success.
            whole = std::rename(Native(kept).constData(), Native(target).constData()) == 0 && whole;
        } else {
            ::unlink(Native(target).constData());
        }
    }
    steps_.clear();
    // Keeps the destructor from rolling back again.
    finished_ = true;
    return whole;
}
