// The shared writers: many files interleaved in pieces each come out whole and in order.
#include "archives/queued_file_writer.h"

#include "support/temporary_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace corvana {
namespace {

using testing::TemporaryFolder;

QByteArray BytesOf(int file, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + file * 13) % 251);
    }
    return bytes;
}

int OpenAt(const QString& path, off_t position) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0644);
    ::lseek(fd, position, SEEK_SET);
    return fd;
}

struct InterleavedCase {
    const char* name;
    int files;
    qsizetype size;   // per file
    qsizetype piece;  // bytes per write
    qsizetype held;   // already in each file: the writer starts after them
};

class QueuedFileWriterTest : public ::testing::TestWithParam<InterleavedCase> {};

TEST_P(QueuedFileWriterTest, EachFileComesOutWholeAfterWhatItHeld) {
    const InterleavedCase& c = GetParam();
    TemporaryFolder folder;
    std::vector<int> fds;
    std::vector<std::unique_ptr<QueuedFileWriter>> writers;
    std::vector<QByteArray> bodies;
    for (int f = 0; f < c.files; ++f) {
        bodies.push_back(BytesOf(f, c.size));
        const QString path = folder.write(QStringLiteral("f%1").arg(f), QByteArray(c.held, 'h'));
        fds.push_back(OpenAt(path, static_cast<off_t>(c.held)));
        ASSERT_GE(fds.back(), 0);
        writers.push_back(std::make_unique<QueuedFileWriter>(fds.back()));
    }
    for (qsizetype at = 0; at < c.size; at += c.piece) {
        for (int f = 0; f < c.files; ++f) {
            const QByteArray piece = bodies[f].mid(at, c.piece);
            ASSERT_TRUE(writers[f]->write(piece.constData(), piece.size()));
        }
    }
    for (int f = 0; f < c.files; ++f) {
        EXPECT_EQ(writers[f]->stop(false), 0);
        EXPECT_EQ(writers[f]->intactEnd(), c.held + c.size);
        ::close(fds[f]);
        ASSERT_EQ(folder.read(QStringLiteral("f%1").arg(f)), QByteArray(c.held, 'h') + bodies[f])
            << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueuedFileWriterTest,
    ::testing::Values(InterleavedCase{"one file, small pieces", 1, 1000 * 1000, 1000, 0},
                      InterleavedCase{"many files, pieces", 40, 300 * 1024, 16 * 1024, 0},
                      InterleavedCase{"larger than a batch", 3, 3 * 1024 * 1024, 700 * 1024, 0},
                      InterleavedCase{"resumed", 5, 100 * 1024, 10 * 1024, 12345}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// A slow download's few bytes reach the disk without a stop, while the writer waits for more.
TEST(QueuedFileWriter, AFewBytesReachTheDiskWithoutAStop) {
    TemporaryFolder folder;
    const QString path = folder.write(QStringLiteral("slow"), {});
    const int fd = OpenAt(path, 0);
    QueuedFileWriter writer(fd);
    ASSERT_TRUE(writer.write("abc", 3));
    for (int i = 0; i < 50 && QFile(path).size() != 3; ++i) {
        ::usleep(100 * 1000);
    }
    EXPECT_EQ(folder.read(QStringLiteral("slow")), "abc");
    EXPECT_EQ(writer.stop(false), 0);
    ::close(fd);
}

// Dropped bytes never land; a file the system refuses gives its error, and nothing more of it
// is taken.
TEST(QueuedFileWriter, DroppedBytesNeverLandAndAFailureIsSaid) {
    TemporaryFolder folder;
    const QString path = folder.write(QStringLiteral("dropped"), {});
    const int fd = OpenAt(path, 0);
    {
        QueuedFileWriter writer(fd);
        ASSERT_TRUE(writer.write("", 0));
        ASSERT_TRUE(writer.write("never", 5));
        EXPECT_EQ(writer.stop(true), 0);
        EXPECT_FALSE(writer.write("late", 4));
    }
    ::close(fd);
    EXPECT_EQ(folder.read(QStringLiteral("dropped")), "");

    const int readOnly = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QueuedFileWriter refused(readOnly);
    const QByteArray batch(QueuedFileWriter::kBatchBytes, 'r');
    ASSERT_TRUE(refused.write(batch.constData(), batch.size()));  // handed over at once
    EXPECT_EQ(refused.stop(false), EBADF);
    EXPECT_EQ(refused.intactEnd(), 0);
    EXPECT_FALSE(refused.write("more", 4));
    ::close(readOnly);
}

}  // namespace
}  // namespace corvana
