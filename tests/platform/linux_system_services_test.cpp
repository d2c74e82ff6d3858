#include "platform/linux_system_services.h"
#include "platform/mount_table.h"
#include "support/scoped_env.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ScopedEnv;
using testing::TemporaryFolder;

// A small sysfs and mount table: a USB stick, a SATA disk, an NVMe disk, LVM on the stick, and
// network mounts. The sysfs root lies below a folder named "usb1" to prove that only the
// device's own path counts.
class MountsAndDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = QFileInfo(dir_.path()).canonicalFilePath();
        sysfs_ = root_ + "/usb1/sys";
        device("8:17",
               "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/"
               "6:0:0:0/block/sdb/sdb1");
        device("8:2",
               "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/"
               "sda/sda2");
        device("259:1",
               "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/"
               "nvme0n1p1");
        device("253:0", "devices/virtual/block/dm-0");
        link(sysfs_ + "/devices/virtual/block/dm-0/slaves/sdb1",
             "../../../../pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/"
             "block/sdb/sdb1");
        device("253:1", "devices/virtual/block/dm-1");
        link(sysfs_ + "/devices/virtual/block/dm-1/slaves/sda2",
             "../../../../pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2");

        for (const char* folder :
             {"mnt/usb/prog", "mnt/my stick", "mnt/sata", "mnt/nvme", "mnt/lvm", "mnt/lvm-sata",
              "mnt/nfs", "mnt/sshfs", "mnt/ntfs", "mnt/usb/inner", "mnt/over"}) {
            ASSERT_TRUE(QDir(root_).mkpath(folder));
        }
        link(root_ + "/to-usb", "mnt/usb");
        writeMountInfo({
            "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw",
            "30 22 8:17 / R/mnt/usb rw,nosuid shared:40 master:7 - vfat /dev/sdb1 rw",
            "31 22 8:17 / R/mnt/my\\040stick rw - exfat /dev/sdb1 rw",
            "32 22 8:2 / R/mnt/sata rw - ext4 /dev/sda2 rw",
            "33 22 259:1 / R/mnt/nvme rw - ext4 /dev/nvme0n1p1 rw",
            "34 22 253:0 / R/mnt/lvm rw - ext4 /dev/mapper/stick-root rw",
            "35 22 253:1 / R/mnt/lvm-sata rw - ext4 /dev/mapper/disk-root rw",
            "36 22 0:50 / R/mnt/nfs rw - nfs4 server:/export rw",
            "37 22 0:51 / R/mnt/sshfs rw - fuse.sshfs user@host: rw",
            "38 22 8:17 / R/mnt/ntfs rw - fuseblk /dev/sdb1 rw",
            "39 30 0:52 / R/mnt/usb/inner rw - cifs //srv/share rw",
            "40 22 8:2 / R/mnt/over rw - ext4 /dev/sda2 rw",
            "41 22 8:17 / R/mnt/over rw - vfat /dev/sdb1 rw",
            "garbage line",
        });
    }

    void device(const QString& number, const QString& devicePath) const {
        ASSERT_TRUE(QDir(sysfs_).mkpath(devicePath));
        ASSERT_TRUE(QDir(sysfs_).mkpath("dev/block"));
        link(sysfs_ + "/dev/block/" + number, "../../" + devicePath);
    }

    static void link(const QString& at, const QString& target) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }

    void writeMountInfo(const QStringList& lines) const {
        QFile file(mountInfo());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (QString line : lines) {
            file.write(line.replace(" R/", " " + root_ + "/").toUtf8() + "\n");
        }
    }

    QString mountInfo() const { return root_ + "/mountinfo"; }
    LinuxSystemServices services() const { return LinuxSystemServices(mountInfo(), sysfs_); }

    TemporaryFolder dir_;
    QString root_;
    QString sysfs_;
};

TEST_F(MountsAndDevices, TellsUsbFromOtherBusesAndNetworkMounts) {
    const struct {
        const char* path;
        int busType;
        bool network;
    } cases[] = {
        {"mnt/usb/prog/Corvana_version_check6", 7, false},
        {"mnt/usb/not/yet/there.exe", 7, false},
        {"to-usb/prog", 7, false},
        {"mnt/my stick", 7, false},
        {"mnt/ntfs", 7, false},
        {"mnt/lvm", 7, false},
        {"mnt/sata", 0, false},
        {"mnt/nvme", 0, false},
        {"mnt/lvm-sata", 0, false},
        {"mnt", 0, false},
        {"mnt/nfs", 0, true},
        {"mnt/sshfs", 0, true},
        {"mnt/usb/inner", 0, true},
        {"mnt/over", 7, false},
    };
    const LinuxSystemServices system = services();
    for (const auto& c : cases) {
        const QString path = root_ + "/" + c.path;
        EXPECT_EQ(system.storageBusTypeOf(path), c.busType) << c.path;
        EXPECT_EQ(system.isOnNetworkFileSystem(path), c.network) << c.path;
    }
}

TEST_F(MountsAndDevices, AnUnreadableTableOrSysfsAnswersUnknown) {
    const LinuxSystemServices noTable(root_ + "/no-mountinfo", sysfs_);
    EXPECT_EQ(noTable.storageBusTypeOf(root_ + "/mnt/usb"), 0);
    EXPECT_FALSE(noTable.isOnNetworkFileSystem(root_ + "/mnt/nfs"));
    const LinuxSystemServices noSysfs(mountInfo(), root_ + "/no-sys");
    EXPECT_EQ(noSysfs.storageBusTypeOf(root_ + "/mnt/usb"), 0);
}

TEST(NetworkFileSystems, AreTheOnesWhoseDataLieElsewhere) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph",
                             "fuse.sshfs", "fuse.rclone", "fuse"}) {
        EXPECT_TRUE(IsNetworkFileSystemType(type)) << type;
    }
    for (const char* type : {"ext4", "vfat", "exfat", "btrfs", "xfs", "fuseblk", "tmpfs", ""}) {
        EXPECT_FALSE(IsNetworkFileSystemType(type)) << type;
    }
}

TEST(ProxyText, IsHostAndPortOfTheSessionsHttpProxy) {
    const struct {
        QByteArray lower, upper;
        const char* text;
    } cases[] = {
        {"http://user:secret@proxy.example:3128/some/path", {}, "proxy.example:3128"},
        {"proxy.example:3128", {}, "proxy.example:3128"},
        {"  http://proxy.example:81  ", {}, "proxy.example:81"},
        {"HTTP://Proxy.Example:81", {}, "proxy.example:81"},
        {"http://proxy.example", {}, "proxy.example:8080"},
        {"http://[::1]:3128", {}, "::1:3128"},
        {"socks5://socks.example:1080", {}, ""},
        {"https://tls.example:443", {}, ""},
        {"http://:3128", {}, ""},
        {{}, "http://upper.example:82", "upper.example:82"},
        {"http://lower.example:83", "http://upper.example:82", "lower.example:83"},
        {{}, {}, ""},
    };
    const LinuxSystemServices system;
    for (const auto& c : cases) {
        const ScopedEnv lower("http_proxy", c.lower);
        const ScopedEnv upper("HTTP_PROXY", c.upper);
        EXPECT_EQ(system.proxyText(), c.text) << c.lower.toStdString() << c.upper.toStdString();
    }
}

// A session proxy the checker cannot use as given is named in a warning, without its password;
// a usable one says nothing.
TEST(ProxyWarning, NamesWhatCannotBeUsed) {
    const struct {
        QByteArray lower, upper;
        const char* warning;
    } cases[] = {
        {"http://proxy.example:3128", {}, ""},
        {"proxy.example:3128", {}, ""},
        {{}, {}, ""},
        {"socks5://socks.example:1080",
         {},
         "The proxy http_proxy=socks5://socks.example:1080 cannot be used: only http:// proxies "
         "are supported. The checker connects directly."},
        {"https://tls.example:443",
         {},
         "The proxy http_proxy=https://tls.example:443 cannot be used: only http:// proxies are "
         "supported. The checker connects directly."},
        {{},
         "socks5h://user:secret@socks.example",
         "The proxy HTTP_PROXY=socks5h://socks.example cannot be used: only http:// proxies are "
         "supported. The checker connects directly."},
        {"http://user:secret@proxy.example:3128/",
         {},
         "The proxy http_proxy=http://proxy.example:3128/ names a user and password: they are "
         "not sent, so a proxy that asks for them refuses the checker."},
        {"user@proxy.example:3128",
         {},
         "The proxy http_proxy=proxy.example:3128 names a user and password: they are not sent, "
         "so a proxy that asks for them refuses the checker."},
    };
    const LinuxSystemServices system;
    for (const auto& c : cases) {
        const ScopedEnv lower("http_proxy", c.lower);
        const ScopedEnv upper("HTTP_PROXY", c.upper);
        EXPECT_EQ(system.proxyWarning().toStdString(), c.warning)
            << c.lower.toStdString() << c.upper.toStdString();
        EXPECT_FALSE(system.proxyWarning().contains(u"secret"));
    }
}

// What the desktop names as the documents folder, with and without a home; nothing that would
// put the suite's folder at the file system's root.
TEST(DocumentsFolder, NeverTheRootNorUnderItWithoutAHome) {
    TemporaryFolder dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QString config = root + "/config";
    ASSERT_TRUE(QDir().mkpath(config));
    const struct {
        QByteArray home;          // null: unset
        QByteArray userDirsLine;  // empty: no user-dirs.dirs
        QString folder;
    } cases[] = {
        {QByteArray(), "", ""},
        {"", "", ""},
        {"/", "", ""},
        {"relative/home", "", ""},
        {QByteArray(), R"(XDG_DOCUMENTS_DIR="$HOME/Papers")", ""},
        {QByteArray(), "XDG_DOCUMENTS_DIR=\"" + root.toUtf8() + "/papers\"", root + "/papers"},
        {"", "XDG_DOCUMENTS_DIR=\"" + root.toUtf8() + "/papers/\"", root + "/papers"},
        {(root + "/home").toUtf8(), "", root + "/home/Documents"},
        {(root + "/home/").toUtf8(), R"(XDG_DOCUMENTS_DIR="$HOME/Papers")", root + "/home/Papers"},
        {(root + "/home").toUtf8(), R"(XDG_DOCUMENTS_DIR="/")", ""},
    };
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.toUtf8());
    const LinuxSystemServices system;
    for (const auto& c : cases) {
        QFile::remove(config + "/user-dirs.dirs");
        if (!c.userDirsLine.isEmpty()) {
            corvana::testing::WriteFile(config + "/user-dirs.dirs", c.userDirsLine + '\n');
        }
        const ScopedEnv home("HOME", c.home);
        // Empty: MyDocumentsFolder raises "Couldn't find My Documents folder location."
        EXPECT_EQ(system.documentsFolder(), c.folder)
            << c.home.toStdString() << " " << c.userDirsLine.toStdString();
    }
}

TEST(ProgramFile, IsTheRunningExecutable) {
    const LinuxSystemServices system;
    EXPECT_EQ(system.programFilePath(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QFileInfo(system.programFilePath()).isExecutable());
    EXPECT_FALSE(system.documentsFolder().endsWith('/'));
}

class StartProgram : public ::testing::Test {
protected:
    QString script(const QByteArray& body, bool executable) const {
        QFile file(dir_.filePath("tool.sh"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) {
            permissions |= QFile::ExeOwner;
        }
        file.setPermissions(permissions);
        return file.fileName();
    }

    // The started program runs on its own; give it a bounded time to leave its mark.
    static QByteArray waitForFile(const QString& path) {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                if (bytes.endsWith('\n')) {
                    return bytes;
                }
            }
            QThread::msleep(10);
        }
        return {};
    }

    TemporaryFolder dir_;
};

TEST_F(StartProgram, RunsTheProgramDetachedInTheWorkingFolder) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("work"));
    const QString work = dir_.filePath("work");
    LinuxSystemServices system;
    ASSERT_TRUE(
        system.startProgram(script("echo \"$1|$2\" > marker.tmp && mv marker.tmp marker\n", true),
                            work, "one \"two three\"", false));
    EXPECT_EQ(waitForFile(work + "/marker"), "one|two three\n");
}

TEST_F(StartProgram, RefusesWhatCannotStart) {
    LinuxSystemServices system;
    EXPECT_FALSE(system.startProgram(dir_.filePath("missing"), dir_.path(), "", false));
    EXPECT_FALSE(system.startProgram(script("touch started\n", true),
                                     dir_.filePath("no-such-folder"), "", false));
}

TEST(FolderWritable, AFolderOfOursYesAndWhatIsNoFolderNo) {
    TemporaryFolder dir;
    const LinuxSystemServices system;
    EXPECT_TRUE(system.isFolderWritable(dir.path()));
    EXPECT_TRUE(system.isFolderWritable(dir.path() + u'/'));
    EXPECT_FALSE(system.isFolderWritable(dir.filePath("missing")));
    testing::WriteFile(dir.filePath("file"), "x");
    EXPECT_FALSE(system.isFolderWritable(dir.filePath("file")));
    // A name that is not UTF-8 is found as the system's bytes.
    const QString odd = QFile::decodeName(QFile::encodeName(dir.path()) + "/caf\xe9");
    ASSERT_TRUE(QDir().mkdir(odd));
    EXPECT_TRUE(system.isFolderWritable(odd));
}

TEST(FolderWritable, AFolderThisUserMayOnlyReadIsNot) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes in read-only folders";
    }
    TemporaryFolder dir;
    const QString folder = dir.filePath("readonly");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(LinuxSystemServices().isFolderWritable(folder));
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(RouteExists, ToTheLoopbackHostAndNotToNothing) {
    const LinuxSystemServices system;
    EXPECT_TRUE(system.routeExists("127.0.0.1"));
    EXPECT_FALSE(system.routeExists(""));
}

}  // namespace
}  // namespace corvana
