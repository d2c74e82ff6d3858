// Connects to the server named on the command line and downloads every planned archive into
// the folder, running until it is killed: the tests kill it part way through a download.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "program/update_engine.h"
#include "support/fake_system_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// Any box: said on stderr, the run goes on.
class QuietDialogs final : public corvana::Dialogs {
public:
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    corvana::DialogButton messageDlg(const QString& text, corvana::DialogType,
                                     corvana::DialogButtons) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return corvana::DialogButton::Ok;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_BASE_URL FOLDER DOCUMENTS\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';
    corvana::testing::FakeSystemServices system;
    system.route = true;
    system.documents = QString::fromLocal8Bit(argv[3]);
    system.programFile = folder + QStringLiteral("Corvana_version_check6");
    QuietDialogs dialogs;
    const corvana::SystemClock clock;
    corvana::UpdateEngine engine(corvana::EngineEnvironment{
        dialogs, system, clock,
        corvana::BuildSettings{QString::fromLocal8Bit(argv[1]), QString(), QString()}});
    engine.setUp(folder, system.documents, false);
    if (engine.connect({}) != corvana::ConnectOutcome::Compared) {
        std::fprintf(stderr, "Connect planned no downloads\n");
        return 1;
    }
    QTimer::singleShot(0, &engine, [&] { engine.startDownloads(); });
    return QCoreApplication::exec();
}
