#pragma once

#include "platform/file_system.h"

#include <QString>

namespace corvana {

class Dialogs;

// The lock file in the program folder that one checker at a time holds.
inline constexpr char16_t CheckerLockFileName[] = u"Corvana_version_check6.lock";

// One checker at a time per program folder: an exclusive lock on the lock file there, held
// until this object goes (or the process ends: the system drops it then, however it ends).
class CheckerLock {
public:
    enum class State {
        Held,      // this run holds the folder
        Busy,      // another checker holds it: change nothing
        Unneeded,  // the folder takes no new file from us, so this run cannot change it either
        Failed,    // the lock file cannot be used (see problem())
    };

    // Tries once, without waiting, to take the lock of programFolder.
    static CheckerLock Take(const QString& programFolder);

    CheckerLock(CheckerLock&& other) noexcept;
    CheckerLock& operator=(CheckerLock&& other) noexcept;
    CheckerLock(const CheckerLock&) = delete;
    CheckerLock& operator=(const CheckerLock&) = delete;
    ~CheckerLock();

    State state() const { return state_; }
    // True when this run may go on: Held or Unneeded.
    bool mayRun() const { return state_ == State::Held || state_ == State::Unneeded; }
    // The system's reason for Failed; empty otherwise.
    const QString& problem() const { return problem_; }

private:
    CheckerLock() = default;

    State state_ = State::Failed;
    fs::Handle handle_ = fs::kNoHandle;
    QString problem_;
};

// What a checker that may not run says: "Another update checker is running in FOLDER; ..."
// or, for Failed, why the lock file cannot be used.
QString CheckerLockRefusalText(const CheckerLock& lock, const QString& programFolder);

// What a check says that runs while another checker holds programFolder: it only reads.
QString ReadOnlyCheckText(const QString& programFolder);

// Takes programFolder's lock; when this run may not go on (see mayRun), shows why in an error
// box first.
CheckerLock ClaimProgramFolder(const QString& programFolder, Dialogs& dialogs);

}  // namespace corvana
