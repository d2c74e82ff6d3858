// Install: the engine's installation of the downloaded archives.
#include "program/window/corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonInstallClick(QObject*) {
    engine_->install();
}

}  // namespace corvana
