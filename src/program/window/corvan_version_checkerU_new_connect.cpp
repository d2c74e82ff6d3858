// Connect: the engine's reachability check, catalogue wait and table work.
#include "catalogue_access/version_check_utils.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "program/window/grid_column_sizer.h"
#include "ui_corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonConnectClick(QObject*) {
    GridColumnSizer sizer(*ui->StringGrid1);
    engine_->connect(
        {ui->EditProxy->text(), ui->EditProxyPort->text(), &WaitingMessagePump, &sizer});
}

}  // namespace corvana
