/*
 * Sets up the checker window against an in-process HTTP server and gives tests the means to drive
 * and read it. SetUp points the settings at the server before a window is made; a test then serves
 * a catalogue and calls activatedWindow(), whose first activation runs Connect. The remaining
 * helpers find controls by object name and return plain values to compare.
 */
#include "connect_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace corvana::testing {

void ConnectTest::SetUp() {
    WindowTest::SetUp();
    // QLocale() is the current default, so it has to be saved before setDefault replaces it;
    // TearDown puts it back for later tests.
    savedLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(server.listen());
    settings.serverBaseUrl = server.url(QString());
    system.route = true;  // the server is reachable; no proxy, no dial-up
    ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/corvan6")));
}

void ConnectTest::TearDown() {
    QLocale::setDefault(savedLocale);
}

std::unique_ptr<TFormCVVersionChecker> ConnectTest::makeConnectWindow(
    const QStringList& arguments) {
    auto window = std::make_unique<TFormCVVersionChecker>(
        CheckerEnvironment{dialogs, folders, system, waitClock, settings, arguments});
    // EXPECT is used because the ASSERT macros need a function that returns void; the window is
    // returned even if this fails.
    EXPECT_TRUE(window->created());
    return window;
}

std::unique_ptr<TFormCVVersionChecker> ConnectTest::activatedWindow(const QStringList& arguments) {
    auto window = makeConnectWindow(arguments);
    window->show();
    window->activateWindow();
    // The first activation runs Connect, whose fetch pumps events until it is done.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Being active is not enough: Connect is known to have run only once the button's caption has
    // changed.
    EXPECT_TRUE(WaitUntil([&] { return caption(*window, "ButtonConnect") != u"Connect"; }))
        << "the first activation did not connect";
    return window;
}

std::unique_ptr<QTimer> ConnectTest::onceServerHas(qsizetype requests,
                                                   std::function<void()> action) {
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    // The timer is also the context object, so destroying the returned pointer ends the
    // connection. The lambda holds a raw pointer because ownership goes to the caller.
    QObject::connect(poll.get(), &QTimer::timeout, poll.get(),
                     [this, requests, action = std::move(action), timer = poll.get()] {
                         if (server.requests().size() >= requests) {
                             // Stopped before the action, which may itself run events; otherwise
                             // the next tick could start the action a second time.
                             timer->stop();
                             action();
                         }
                     });
    poll->start();
    return poll;
}

void ConnectTest::serveCatalogue(const QByteArray& page, std::chrono::milliseconds delay) {
    HttpTestServer::Response response = HttpTestServer::ok(page);
    response.delay = delay;
    server.setResponse(QString::fromLatin1(CataloguePath), response);
}

FileLine ConnectTest::localFile(const QString& folder, const QString& name, const QByteArray& bytes,
                                const QString& archive, const QString& version) {
    QFile file(folder + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
    // Closing flushes the buffered bytes to disk, so that FileByteSum reads the complete file.
    file.close();
    const QString checksum = QString::number(FileByteSum(file.fileName()), 16).toUpper();
    // The size is text with English digit grouping, so 1234 bytes become 1,234.
    return {name,
            archive,
            QStringLiteral("about ") + name,
            version,
            QLocale(QLocale::English).toString(bytes.size()),
            checksum};
}

QString ConnectTest::caption(QWidget& window, const char* button) {
    return the<QAbstractButton>(window, button).text();
}

QString ConnectTest::status(QWidget& window) {
    return the<QStatusBar>(window, "StatusBar1").currentMessage();
}

QList<CheckItem> ConnectTest::checkItems(QWidget& window) {
    QList<CheckItem> items;
    auto& list = the<QListWidget>(window, "CheckListBox1");
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        items.append({item->text(), item->data(Qt::UserRole).toInt(), item->checkState()});
    }
    return items;
}

int ConnectTest::liveClients(QWidget& window) {
    // Objects passed to deleteLater() stay children until their event is handled, so it is
    // delivered first and they are not counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<int>(window.findChildren<tMyHttp*>().size());
}

// click() does nothing on a disabled button, so a test that needs the click has to see to it that
// the button is enabled.
void ConnectTest::click(QWidget& window, const char* button) {
    the<QAbstractButton>(window, button).click();
}

}  // namespace corvana::testing
