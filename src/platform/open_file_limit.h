#pragma once

namespace corvana {

// Raises the process's soft limit of open files to its hard limit, so that many downloads can
// run side by side; false when the system refused (the limit then stays as it was).
bool RaiseOpenFileLimit();

}  // namespace corvana
