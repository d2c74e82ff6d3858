#pragma once

#include "program/unattended/unattended_run.h"

namespace corvana {

// --rollback: puts back the files the last Install replaced (and removes the ones it added) as
// one journaled transaction, and records that release's serial as skipped here, so later runs
// do not take it again. kExitUpToDate when done; kExitFailed with the reason noted when nothing
// is kept to undo or it could not be done.
int RunRollback(const UnattendedEnvironment& env);

}  // namespace corvana
