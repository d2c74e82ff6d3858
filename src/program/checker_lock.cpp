#include "program/checker_lock.h"

#include "core/paths.h"
#include "platform/dialogs.h"

#include <QFile>

#include <utility>

namespace corvana {

CheckerLock CheckerLock::Take(const QString& programFolder) {
    CheckerLock lock;
    const QString path =
        WithTrailingDelimiter(programFolder) + QString::fromUtf16(CheckerLockFileName);
    fs::SystemError error;
    lock.handle_ = fs::OpenLockFile(QFile::encodeName(path), 0644, error);
    if (lock.handle_ == fs::kNoHandle) {
        // A folder that takes no new file (read-only, another user's) cannot be updated by this
        // run either; an existing lock file another user made 0644 still opens.
        const bool missing = !fs::StatusOf(QFile::encodeName(path)).exists;
        // Both conditions count: a refused permission while the lock file exists gives Failed, not
        // Unneeded, because another checker could be holding that file.
        lock.state_ = error.notPermitted() && missing ? State::Unneeded : State::Failed;
        lock.problem_ = path + QStringLiteral(": ") + error.message();
        return lock;
    }
    if (const fs::SystemError locked = fs::TryLockExclusive(lock.handle_); locked) {
        // Only a lock held elsewhere counts as Busy; any other error is Failed. The handle stays
        // open in both cases until the object goes, so state_, not the handle, tells whether the
        // folder is held.
        lock.state_ = locked.wouldBlock() ? State::Busy : State::Failed;
        lock.problem_ = path + QStringLiteral(": ") + locked.message();
        return lock;
    }
    lock.state_ = State::Held;
    return lock;
}

CheckerLock::CheckerLock(CheckerLock&& other) noexcept
    : state_(other.state_),
      handle_(std::exchange(other.handle_, fs::kNoHandle)),
      problem_(std::move(other.problem_)) {}

CheckerLock& CheckerLock::operator=(CheckerLock&& other) noexcept {
    // Without this test, assigning an object to itself would close its own handle and lose the
    // lock.
    if (this != &other) {
        fs::Close(handle_);
        state_ = other.state_;
        handle_ = std::exchange(other.handle_, fs::kNoHandle);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

CheckerLock::~CheckerLock() {
    fs::Close(handle_);
}

QString CheckerLockRefusalText(const CheckerLock& lock, const QString& programFolder) {
    if (lock.state() == CheckerLock::State::Busy) {
        return QStringLiteral(
                   "Another update checker is running in %1. This one changes nothing; try again "
                   "when it has ended.")
            .arg(WithoutTrailingDelimiter(programFolder));
    }
    return QStringLiteral("The update checker cannot lock its folder: %1").arg(lock.problem());
}

QString ReadOnlyCheckText(const QString& programFolder) {
    return QStringLiteral(
               "Another update checker is running in %1: this check only reads (no recovery, no "
               "record written).")
        .arg(WithoutTrailingDelimiter(programFolder));
}

CheckerLock ClaimProgramFolder(const QString& programFolder, Dialogs& dialogs) {
    CheckerLock lock = CheckerLock::Take(programFolder);
    if (!lock.mayRun()) {
        dialogs.messageDlg(CheckerLockRefusalText(lock, programFolder), DialogType::Error,
                           DialogButton::Ok);
    }
    // The lock is returned even when it was refused, so the caller still has to ask mayRun before
    // it changes anything.
    return lock;
}

}  // namespace corvana
