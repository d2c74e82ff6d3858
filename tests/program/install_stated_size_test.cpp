// The engine's Install refuses a member whose size, as the archive states it, is not its row's
// before a byte of it is written: the destination folder sees no file made or changed.
#include "engine_fixture.h"

#include <QDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace corvana::testing {
namespace {

// What the kernel says was made, changed or moved into a folder while it is watched.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                    IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE),
                  0);
    }
    ~FolderWatch() { ::close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The names of the entries touched so far.
    QStringList touched() {
        QStringList names;
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got <= 0) {
                return names;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                names.append(QString::fromLocal8Bit(event->len > 0 ? event->name : ""));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

class InstallStatedSizeTest : public InstallEngineTest {
protected:
    const QByteArray oldReadme = "old readme\n";
    const QByteArray newReadme = "new readme, version 2\n";
};

TEST_F(InstallStatedSizeTest, AMemberOfAnotherStatedSizeIsRefusedBeforeAByteIsWritten) {
    const struct {
        const char* label;
        QByteArray member;  // what the archive holds as readme.txt, its size stated truly
    } cases[] = {
        {"larger", newReadme + "and more"},
        {"smaller", newReadme.left(5)},
        {"empty", QByteArray()},
        {"a deflate bomb", QByteArray(64 * 1024 * 1024, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(docs() + "/readme.txt", oldReadme);
        serve({line("readme.txt", "r.zip", newReadme)});
        archive("r.zip", {{.name = "readme.txt", .data = c.member}});
        auto engine = readyEngine({"r.zip"});

        FolderWatch watch(docs());
        install(*engine);
        EXPECT_EQ(watch.touched().join(u' ').toStdString(), "")
            << "a file was made or written in the folder";
        EXPECT_EQ(boxesAfterConfirmation().join(u'|').toStdString(),
                  QStringLiteral("warning: Skipping readme.txt, error message = size %1 differs "
                                 "from the catalogue's %2")
                      .arg(c.member.size())
                      .arg(newReadme.size())
                      .toStdString());
        EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
        EXPECT_EQ(ReadFile(docs() + "/readme.txt"), oldReadme);
        EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden), QStringList{"readme.txt"});
    }
}

}  // namespace
}  // namespace corvana::testing
