#pragma once

#include "connect_fixture.h"
#include "program/install_scenes.h"
#include "support/zip_fixtures.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace corvana::testing {

// Column 0 of the row naming fileName.
QString RowMarkOf(TFormCVVersionChecker& window, const QString& fileName);

// The real window reaching Install without downloads: Connect against the in-process server,
// the archives laid into the download folder as a finished download leaves them, and the
// check-list items ticked by hand.
class InstallTest : public InstallScene<ConnectTest> {
protected:
    // Connect done, every named archive ticked and Install enabled as after all downloads.
    std::unique_ptr<TFormCVVersionChecker> readyWindow(const QStringList& ticked);
    // Presses Install; the confirmation is answered with answer.
    void install(QWidget& window, DialogButton answer = DialogButton::Yes);
    static QString mark(TFormCVVersionChecker& window, const QString& fileName) {
        return RowMarkOf(window, fileName);
    }
};

}  // namespace corvana::testing
