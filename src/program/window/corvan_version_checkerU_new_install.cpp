// Installation of the downloaded archives.
#include "program/window/corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonInstallClick(QObject*) {}

}  // namespace corvana
