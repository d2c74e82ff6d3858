// Connect: the catalogue table.
#include "program/corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonConnectClick(QObject*) {}

}  // namespace corvana
