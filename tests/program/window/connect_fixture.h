#pragma once

#include "local_installation/CV6_installable_files_types.h"
#include "program/connect/update_table.h"
#include "program/tMyHttp.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "support/catalogue_pages.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/pe_writer.h"
#include "support/wait_until.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace corvana::testing {

// One row of the check list as the tests read it.
struct CheckItem {
    QString text;
    int value = 0;
    Qt::CheckState state = Qt::Unchecked;
    friend bool operator==(const CheckItem&, const CheckItem&) = default;
};

// The real window (Connect runs) against an in-process server on 127.0.0.1, with real files in
// the program and documents folders, in the en_US locale.
class ConnectTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<TFormCVVersionChecker> makeConnectWindow(const QStringList& arguments = {});
    // Shows the window and waits until its first activation's Connect has run.
    std::unique_ptr<TFormCVVersionChecker> activatedWindow(const QStringList& arguments = {});
    void serveCatalogue(const QByteArray& page, std::chrono::milliseconds delay = {});
    // Runs action once from the event loop, as soon as the server has seen `requests` requests
    // (a wait inside Connect included); polling ends with the returned timer.
    std::unique_ptr<QTimer> onceServerHas(qsizetype requests, std::function<void()> action);

    // Writes a file and returns the file line that describes it exactly (nothing to update).
    FileLine localFile(const QString& folder, const QString& name, const QByteArray& bytes,
                       const QString& archive, const QString& version = {});

    template <typename T>
    static T& the(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            ADD_FAILURE() << "no control " << name;
            throw std::runtime_error(name);
        }
        return *found;
    }
    static QString caption(QWidget& window, const char* button);
    static QString status(QWidget& window);
    static QList<CheckItem> checkItems(QWidget& window);
    // Live download clients owned by the window, after pending deferred releases ran.
    static int liveClients(QWidget& window);
    static void click(QWidget& window, const char* button);

    HttpTestServer server;
    FakeClock waitClock;  // moved on by a test to end a catalogue wait without waiting
    QLocale savedLocale;
};

}  // namespace corvana::testing
