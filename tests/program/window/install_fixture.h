#pragma once

#include "connect_fixture.h"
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
class InstallTest : public ConnectTest {
protected:
    // The suite's documents folder, without trailing "/".
    QString docs() const { return documents + QStringLiteral("/corvan6"); }
    static FileLine line(const QString& name, const QString& archive, const QByteArray& fresh,
                         const QString& version = {}) {
        return FreshFileLine(name, archive, fresh, version);
    }
    // Serves a catalogue listing files, with a zip-table entry for each of their archives.
    void serve(const QList<FileLine>& files);
    // Writes an archive into the download folder.
    void archive(const QString& name, const std::vector<ZipMember>& members);

    // Connect done, every named archive ticked and Install enabled as after all downloads.
    std::unique_ptr<TFormCVVersionChecker> readyWindow(const QStringList& ticked);
    // Presses Install; the confirmation is answered with answer.
    void install(QWidget& window, DialogButton answer = DialogButton::Yes);
    static QString mark(TFormCVVersionChecker& window, const QString& fileName) {
        return RowMarkOf(window, fileName);
    }
    // The boxes shown after the confirmation, as "type: text" ("plain: text" for plain ones).
    QStringList boxesAfterConfirmation() const;
};

}  // namespace corvana::testing
