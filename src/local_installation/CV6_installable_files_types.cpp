/*
 * Sorts files into kinds by extension, picks their destination folder, checks catalogue names, and
 * measures local files by size and byte sum. An extension is trimmed and lower-cased, then looked
 * up in a table; its position there is the kind, which also serves as a bit number in the sets of
 * versioned and document kinds. The functions on names and kinds work on text alone. Only
 * FileByteSum and LocalFileSize look at the disk.
 */
#include "local_installation/CV6_installable_files_types.h"

#include "core/errors.h"
#include "local_installation/byte_sum.h"
#include "text/text_case.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace corvana {

namespace {

// The order carries meaning: the sets below name kinds by position, so an entry inserted in the
// middle would shift their members. UnlistedKind is also the array's size and has to grow with it,
// as missing entries would be null pointers.
constexpr std::array<const char16_t*, UnlistedKind> kExtensions = {
    u".exe", u".dll", u".bpl", u".dat", u".zip", u".hlp", u".cnt", u".pdf", u".ini",
    u".txt", u".stp", u".xml", u".tag", u".rtf", u".chm", u".els", u".res",
};

using KindSet = std::uint32_t;

constexpr KindSet Bit(FileKind kind) {
    return KindSet{1} << kind;
}

constexpr KindSet kVersionedKinds = Bit(0) | Bit(1) | Bit(2);
// Positions 4, 7 and 16 (".zip", ".pdf", ".res") are in neither set, so such files go to the
// program folder, just as unlisted ones do.
constexpr KindSet kDocumentKinds = Bit(3) | Bit(5) | Bit(6) | Bit(8) | Bit(9) | Bit(10) | Bit(11) |
                                   Bit(12) | Bit(13) | Bit(14) | Bit(15);
static_assert((kVersionedKinds & kDocumentKinds) == 0);
static_assert((kDocumentKinds & Bit(UnlistedKind)) == 0);

constexpr bool InSet(KindSet set, FileKind kind) {
    // The range test comes first because a FileKind can hold up to 255, and shifting a 32-bit
    // value by 32 or more is undefined.
    return kind <= UnlistedKind && (set & Bit(kind));
}

bool IsBlankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

QString NormalisedExtension(const QString& extension) {
    qsizetype begin = 0;
    qsizetype end = extension.size();
    while (begin < end && IsBlankOrControl(extension[begin])) {
        ++begin;
    }
    while (end > begin && IsBlankOrControl(extension[end - 1])) {
        --end;
    }
    // Only A to Z: other letters keep their case, as the table holds ASCII only.
    QString text = AsciiLower(extension.mid(begin, end - begin));
    // "EXE" becomes ".exe", and an empty text becomes ".", which the table lacks. A dot anywhere
    // counts, so "a.exe" stays as it is and matches nothing.
    if (!text.contains(u'.')) {
        text.prepend(u'.');
    }
    return text;
}

// Whole-file reads would need the file's size in memory; a reused chunk keeps memory flat.
constexpr qint64 kChunkSize = qint64{1} << 18;
// The kernel copies into a page-aligned buffer several times faster than into malloc's
// 16-byte-offset one.
constexpr std::align_val_t kChunkAlignment{4096};

struct ChunkDelete {
    // Memory from the aligned operator new[] must go back through the matching aligned delete; the
    // default deleter would not pass the alignment.
    void operator()(unsigned char* p) const { ::operator delete[](p, kChunkAlignment); }
};
using Chunk = std::unique_ptr<unsigned char[], ChunkDelete>;

Chunk NewChunk() {
    return Chunk(static_cast<unsigned char*>(::operator new[](kChunkSize, kChunkAlignment)));
}

}  // namespace

FileKind FileKindOf(const QString& extension) {
    const QString text = NormalisedExtension(extension);
    for (FileKind kind = 0; kind < UnlistedKind; ++kind) {
        if (text == QStringView(kExtensions[kind])) {
            return kind;
        }
    }
    return UnlistedKind;
}

bool IsVersionedKind(FileKind kind) {
    return InSet(kVersionedKinds, kind);
}

bool IsDocumentKind(FileKind kind) {
    return InSet(kDocumentKinds, kind);
}

QString ExtensionOf(const QString& fileName) {
    const qsizetype lastSeparator =
        std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    // In "docs.v2/readme" the last dot is at 4 and the separator at 7, so the dot belongs to the
    // folder and there is no extension. With neither present both are -1, which also ends here.
    if (lastDot <= lastSeparator) {
        return {};
    }
    return fileName.mid(lastDot);
}

bool IsContainedFileName(const QString& fileName) {
    if (fileName.isEmpty() || fileName.startsWith(u'/') || fileName.startsWith(u'\\') ||
        fileName.endsWith(u'/') || fileName.endsWith(u'\\') || fileName.contains(QChar(0))) {
        return false;
    }
    // "C:\x" and "C:x" name another drive's files on the system the catalogue is written for.
    const char16_t first = fileName[0].unicode() | 0x20;  // ASCII lower case
    if (fileName.size() >= 2 && fileName[1] == u':' && first >= u'a' && first <= u'z') {
        return false;
    }
    qsizetype start = 0;
    // Runs one step past the end so that the last component is checked too. In "a/../b" the
    // separator at 4 closes the part from 2, which is ".." and is refused; "a..b" passes, since
    // only whole components are compared.
    for (qsizetype i = 0; i <= fileName.size(); ++i) {
        if (i == fileName.size() || fileName[i] == u'/' || fileName[i] == u'\\') {
            if (QStringView(fileName).sliced(start, i - start) == u"..") {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

QString DestinationFolder(const QString& fileName, const QString& documentsFolder,
                          const QString& programFolder) {
    return IsDocumentKind(FileKindOf(ExtensionOf(fileName))) ? documentsFolder : programFolder;
}

std::uint64_t FileByteSum(const QString& path) {
    // Folders, pipes and devices are not files: a pipe would block and a device never end.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return 0;
    }
    QFile file(path);
    // Unbuffered, as the loop reads large chunks into a buffer of its own and Qt's would only add
    // a copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    }
    const Chunk buffer = NewChunk();
    std::uint64_t sum = 0;
    for (;;) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer.get()), kChunkSize);
        // Tested before the cast below, which would turn a negative count into a huge length.
        if (n < 0) {
            throw EInOutError(
                QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
        }
        if (n == 0) {
            return sum;
        }
        // Addition does not depend on where chunks end, nor on the order of the bytes: "ab" and
        // "ba" give the same sum. At 255 a byte, 64 bits are enough for 2^56 bytes.
        sum += SumOfBytes({buffer.get(), static_cast<std::size_t>(n)});
    }
}

std::uint64_t LocalFileSize(const QString& path) {
    if (path.isEmpty()) {
        return 0;
    }
    const QFileInfo info(path);
    // Wider than the test in FileByteSum: something that is neither file nor folder passes, as
    // asking for its size does not open it and so cannot block.
    if (!info.exists() || info.isDir()) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.size());
}

}  // namespace corvana
