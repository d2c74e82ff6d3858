// Download: the engine's download run; the window shows its cursor and activity.
#include "program/window/corvan_version_checkerU_new.h"
#include "ui_corvan_version_checkerU_new.h"

#include <QProgressBar>

#include <algorithm>

namespace corvana {

namespace {

constexpr int kActivityStep = 10;

}  // namespace

void TFormCVVersionChecker::ButtonDownloadClick(QObject*) {
    engine_->startDownloads();
}

void TFormCVVersionChecker::pulseActivityBar() {
    QProgressBar& bar = *ui->ProgressBarVertical;
    int position = std::max(bar.value(), bar.minimum());
    if (position >= bar.maximum()) {
        position = bar.minimum();
    }
    // Painted with the next pass of the event loop rather than at once for every piece.
    bar.setUpdatesEnabled(false);
    bar.setValue(std::min(position + kActivityStep, bar.maximum()));
    bar.setUpdatesEnabled(true);
}

}  // namespace corvana
