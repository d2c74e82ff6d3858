// Installation of the downloaded archives.
#include "program/corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonInstallClick(QObject*) {}

}  // namespace corvana
