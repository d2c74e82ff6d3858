/*
 * Answers questions about the desktop session from environment variables, the mount table, sysfs
 * and Qt. Path questions about storage start at MountHolding; the bus question then takes the
 * mount's device number into sysfs, where SitsOnUsb searches the device and whatever it is stacked
 * on. The proxy text and the proxy warning pick their variable through one helper, so they agree
 * while serverUrl_ and the environment stay the same. The server URL has to be set before either
 * is asked, or the choice rests on http_proxy and HTTP_PROXY alone.
 */
#include "platform/linux_system_services.h"

#include "core/url_display.h"
#include "platform/file_system.h"
#include "platform/host_route.h"
#include "platform/mount_table.h"
#include "platform/session_proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvana {

namespace {

// Stacked devices (LVM on LUKS on a partition) are followed this deep through "slaves".
constexpr int MaxStackDepth = 8;

struct DeviceNumber {
    unsigned major = 0;
    unsigned minor = 0;
};

// btrfs and some others report an anonymous device (major 0): their block device is the source.
DeviceNumber BlockDeviceOf(const MountEntry& mount) {
    if (mount.major != 0 || !mount.source.startsWith(u"/dev/")) {
        return {mount.major, mount.minor};
    }
    struct stat info {};
    // stat follows links, so a link under /dev leads to its block node; when there is none, the
    // mount's own number is kept.
    if (::stat(QFile::encodeName(mount.source).constData(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return {mount.major, mount.minor};
    }
    // st_rdev is the device the node stands for; st_dev would be the file system the node itself
    // lies on.
    return {::major(info.st_rdev), ::minor(info.st_rdev)};
}

// USB host controllers' root hubs appear in device paths as "usb1", "usb2"...
bool IsUsbComponent(QStringView component) {
    if (!component.startsWith(u"usb")) {
        return false;
    }
    // "usb1" passes, while "usb-storage" fails at its dash.
    for (const QChar c : component.sliced(3)) {
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

// Resolves deviceDir's links to the real device path, whose components name the buses above it,
// and then tries each underlying device the same way. One USB device anywhere in the stack is
// enough. sysfsRoot must be canonical already, since it is compared as a prefix of the resolved
// path.
bool SitsOnUsb(const QString& sysfsRoot, const QString& deviceDir, int depth) {
    const QString device = QFileInfo(deviceDir).canonicalFilePath();
    if (device.isEmpty() || !device.startsWith(sysfsRoot)) {
        return false;
    }
    const QStringList components = device.sliced(sysfsRoot.size()).split(u'/', Qt::SkipEmptyParts);
    if (std::any_of(components.begin(), components.end(), IsUsbComponent)) {
        return true;
    }
    // The device at the last depth is still checked by its own path; only its slaves are left
    // unread.
    if (depth >= MaxStackDepth) {
        return false;
    }
    const QDir slaves(device + QStringLiteral("/slaves"));
    for (const QString& slave : slaves.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (SitsOnUsb(sysfsRoot, slaves.filePath(slave), depth + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

LinuxSystemServices::LinuxSystemServices(QString mountInfoFile, QString sysfsRoot)
    : mountInfoFile_(std::move(mountInfoFile)), sysfsRoot_(std::move(sysfsRoot)) {}

QString LinuxSystemServices::documentsFolder() const {
    const QString folder =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!QDir::isAbsolutePath(folder) || QDir(folder).isRoot()) {
        return {};
    }
    // Without a home Qt puts the documents folder under the root ("//Documents"): that is no
    // user's folder, and creating the suite's folder there would write to the root.
    const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
    const bool noHome = !QDir::isAbsolutePath(home) || QDir(home).isRoot();
    // cleanPath has made "//Documents" into "/Documents", whose parent is the root. A configured
    // folder deeper down, such as "/data/docs", is kept even without a home.
    if (noHome && QFileInfo(folder).dir().isRoot()) {
        return {};
    }
    return folder;
}

QString LinuxSystemServices::programFilePath() const {
    return QCoreApplication::applicationFilePath();
}

namespace {

// The proxy variable in force for serverUrl (curl's rules); without one, http_proxy, else
// HTTP_PROXY.
ProxyVariable SessionProxyVariable(const QString& serverUrl) {
    const auto environment = [](const char* name) { return qEnvironmentVariable(name); };
    if (!serverUrl.isEmpty()) {
        return SessionProxyVariableFor(serverUrl, environment);
    }
    const QString lower = qEnvironmentVariable("http_proxy");
    // A blank value counts as unset, so HTTP_PROXY still gets its turn.
    if (!lower.trimmed().isEmpty()) {
        return {QStringLiteral("http_proxy"), lower};
    }
    return {QStringLiteral("HTTP_PROXY"), qEnvironmentVariable("HTTP_PROXY")};
}

}  // namespace

QString LinuxSystemServices::proxyText() const {
    return ProxyTextFromUrl(SessionProxyVariable(serverUrl_).value);
}

QString LinuxSystemServices::proxyWarning() const {
    const ProxyVariable variable = SessionProxyVariable(serverUrl_);
    return ProxyWarningFromUrl(variable.name, variable.value);
}

bool LinuxSystemServices::isOnNetworkFileSystem(const QString& path) const {
    // When no mount is found the path counts as local.
    const auto mount = MountHolding(mountInfoFile_, path);
    return mount && IsNetworkFileSystemType(mount->fsType);
}

int LinuxSystemServices::storageBusTypeOf(const QString& path) const {
    const auto mount = MountHolding(mountInfoFile_, path);
    // Network mounts have no local disk to look up, so they stop here.
    if (!mount || IsNetworkFileSystemType(mount->fsType)) {
        return BusTypeUnknown;
    }
    const DeviceNumber device = BlockDeviceOf(*mount);
    const QString root = QFileInfo(sysfsRoot_).canonicalFilePath();
    if (root.isEmpty()) {
        return BusTypeUnknown;
    }
    // Device 8:1 becomes "/sys/dev/block/8:1", a link that SitsOnUsb resolves.
    const QString deviceDir =
        QStringLiteral("%1/dev/block/%2:%3").arg(root).arg(device.major).arg(device.minor);
    return SitsOnUsb(root, deviceDir, 0) ? BusTypeUsb : BusTypeUnknown;
}

// True means the program was launched, not that it succeeded. Files that cannot be executed, and
// folders, are handed to xdg-open, and parameters are not passed on then.
bool LinuxSystemServices::startProgram(const QString& file, const QString& workingFolder,
                                       const QString& parameters, bool /*hidden*/) {
    // A detached program owns its own windows: there is no "hidden" start to ask for here.
    const QFileInfo info(file);
    if (!info.exists()) {
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    // Folders carry the execute bit too, so isExecutable alone would try to run them. The absolute
    // path is needed because the child starts in workingFolder, where a relative one would point
    // elsewhere.
    if (info.isFile() && info.isExecutable()) {
        process.setProgram(info.absoluteFilePath());
        process.setArguments(QProcess::splitCommand(parameters));
    } else {
        process.setProgram(QStringLiteral("xdg-open"));
        process.setArguments({info.absoluteFilePath()});
    }
    return process.startDetached();
}

bool LinuxSystemServices::isFolderWritable(const QString& folder) const {
    return fs::MayWriteInFolder(QFile::encodeName(folder));
}

int LinuxSystemServices::dialUpConnectionCount() const {
    const auto interfaces = QNetworkInterface::allInterfaces();
    // A PPP interface that is configured but down is not counted.
    return static_cast<int>(std::count_if(interfaces.begin(), interfaces.end(), [](const auto& i) {
        return i.type() == QNetworkInterface::Ppp && i.flags().testFlag(QNetworkInterface::IsUp);
    }));
}

bool LinuxSystemServices::routeExists(const QString& host) const {
    if (host.isEmpty()) {
        return false;
    }
    // The wait processes this thread's events, so the caller may be entered again before the
    // answer is there.
    return RouteExistsVia(host, &LookUpHost, kRouteLookupBound);
}

QString ProxyWarningFromUrl(const QString& variable, const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    const QString named = QStringLiteral("The proxy %1=%2").arg(variable, UrlForDisplay(text));
    if (ProxyTextFromUrl(text).isEmpty()) {
        return named + QStringLiteral(
                           " cannot be used: only http:// proxies are supported. "
                           "The checker connects directly.");
    }
    // The same prefix as in ProxyTextFromUrl, so that "user:pw@host:3128" shows its user info.
    if (!text.contains(u"://")) {
        text.prepend(u"http://");
    }
    if (!QUrl(text, QUrl::TolerantMode).userInfo().isEmpty()) {
        return named + QStringLiteral(
                           " names a user and password: they are not sent, so a "
                           "proxy that asks for them refuses the checker.");
    }
    return {};
}

QString ProxyTextFromUrl(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // Without a scheme QUrl would read "host:3128" as scheme "host" with path "3128".
    if (!text.contains(u"://")) {
        text.prepend(u"http://");
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(u"http", Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        return {};
    }
    return url.host() + u':' + QString::number(url.port(8080));
}

}  // namespace corvana
