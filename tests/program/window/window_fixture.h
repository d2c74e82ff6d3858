#pragma once

#include "platform/build_settings.h"
#include "platform/clock.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "support/fake_folder_picker.h"
#include "support/installation_fixture.h"
#include "support/test_files.h"

#include <QtTest/qtestspontaneevent.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHideEvent>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace corvana::testing {

// A caption as it shows: a mnemonic's "&" is not drawn, "&&" draws one "&".
inline QString VisibleText(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
        }
        shown += caption[i];
    }
    return shown;
}

// A program folder holding the program file, a documents folder, the doubles, and windows
// built over them (offline: no route to the server).
class WindowTest : public InstallationTest {
protected:
    std::unique_ptr<TFormCVVersionChecker> makeWindow(const QStringList& arguments = {}) {
        return std::make_unique<TFormCVVersionChecker>(
            CheckerEnvironment{dialogs, folders, system, clock, settings, arguments});
    }

    // Writes the settings file where a non-portable installation looks for it.
    void writeSettingsFile(const QByteArray& content) {
        const QString folder = documents + QStringLiteral("/corvan6");
        ASSERT_TRUE(QDir().mkpath(folder));
        testing::WriteFile(folder + QStringLiteral("/settings_folder.txt"), content);
    }

    // How often Connect ran: each run asks once for a route to the server, which is denied
    // here, so it stops after its "Couldn't connect to internet" box.
    int connects() const { return static_cast<int>(system.routeQueries.size()); }

    // The desktop minimising the window, as the window sees it: a spontaneous hide event (sent
    // as QTest sends its spontaneous events; sendEvent would clear the flag).
    static void minimise(QWidget& window) {
        QHideEvent minimised;
        QSpontaneKeyEvent::setSpontaneous(&minimised);
        QCoreApplication::instance()->notify(&window, &minimised);
    }

    template <typename T>
    static T* control(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    FakeFolderPicker folders;
    SystemClock clock;
    BuildSettings settings{QStringLiteral("http://127.0.0.1:9"),
                           QStringLiteral("https://downloads.example/corvana"),
                           QStringLiteral("https://group.example/corvana-tools")};
};

}  // namespace corvana::testing
