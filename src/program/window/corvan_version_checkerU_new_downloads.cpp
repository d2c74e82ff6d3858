// Downloads of the marked archives.
#include "program/window/corvan_version_checkerU_new.h"

namespace corvana {

void TFormCVVersionChecker::ButtonDownloadClick(QObject*) {}

void TFormCVVersionChecker::AbortDownloads() {}

}  // namespace corvana
