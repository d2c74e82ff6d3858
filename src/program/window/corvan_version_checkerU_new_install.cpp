// Install: the engine's installation of the downloaded archives.
#include "program/window/corvan_version_checkerU_new.h"
#include "ui_corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonInstallClick(QObject*) {
    if (engine_->install().outcome != InstallResult::Outcome::Declined) {
        ui->ButtonClose->setFocus();  // what comes after Install
    }
}

}  // namespace corvana
