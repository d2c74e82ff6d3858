/*
 * Loads and saves lists of text lines, and builds on them a record that pairs downloaded files
 * with their URLs. Loading decodes the bytes, splits them into lines and drops the comments;
 * saving puts the first line and header in front of the entries and picks the encoding from the
 * whole text. The header is therefore never read back and has to be set by the program. Of the
 * record's own methods only Add sets the modified flag, and SaveDownloadRecordIfModified goes by
 * that flag.
 */
#include "list_files/standard_stringlists.h"

#include "core/errors.h"
#include "core/paths.h"
#include "text/code_page.h"
#include "text/text_case.h"
#include "text/text_decoding.h"
#include "text/text_trim.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvana {

namespace {

using namespace Qt::StringLiterals;

bool IsCommentOrEmpty(const QString& line) {
    // Only the first character counts, so a line with a blank before its ";" is an entry. The
    // empty test must come first, as front() needs a character.
    return line.isEmpty() || line.front() == u';' || line.front() == u'[';
}

// Encodes and decodes again: a character without a Windows-1252 byte does not come back as itself,
// so the texts differ.
bool FitsWindows1252(const QString& text) {
    return DecodeWindows1252(EncodeWindows1252(text)) == text;
}

QByteArray ReadWholeFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QFileInfo(fileName).absoluteFilePath(), file.errorString()));
    }
    // Asks for one byte more than allowed: getting 67108865 bytes proves the file too large
    // without reading the rest of it.
    const QByteArray bytes = file.read(TStandardStringlist::MaxFileBytes + 1);
    if (bytes.size() > TStandardStringlist::MaxFileBytes) {
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". It is too large for a list file.")
                .arg(QFileInfo(fileName).absoluteFilePath()));
    }
    // This form of read() returns only the bytes and cannot signal a failure, so a read that broke
    // off shows up only here.
    if (file.error() != QFileDevice::NoError) {
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QFileInfo(fileName).absoluteFilePath(), file.errorString()));
    }
    return bytes;
}

[[noreturn]] void ThrowWriteError(const QString& fileName, const QString& reason) {
    throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2")
                          .arg(QFileInfo(fileName).absoluteFilePath(), reason));
}

}  // namespace

QString TStandardStringlist::FirstLine() {
    return QStringLiteral("; CORVANA TOOLS");
}

QString TStandardStringlist::StandardSyntaxAdvice() {
    return QStringLiteral("; Use ; or [ to start a comment line");
}

qsizetype TStandardStringlist::add(const QString& line) {
    fLines.append(line);
    return fLines.size() - 1;
}

void TStandardStringlist::LoadFromFile(const QString& fileName) {
    // Pipes and devices are no list files, and reading one could block for ever.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        return;
    }
    // Assigned only once the file has been read in full; if reading throws, the present entries
    // stay.
    fLines = StandardListEntries(ReadWholeFile(fileName));
}

void TStandardStringlist::SaveToFile(const QString& fileName) const {
    if (fLines.isEmpty()) {
        return;
    }
    const QByteArray bytes = StandardListBytes(fHeader, fLines);
    // Written beside the target and renamed over it, so a failed save leaves the old list whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        ThrowWriteError(fileName, file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting, which can set an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        ThrowWriteError(fileName, reason);
    }
    // The target is replaced only here, so a failure to flush or rename shows up as a failed
    // commit.
    if (!file.commit()) {
        ThrowWriteError(fileName, file.errorString());
    }
}

QStringList StandardListEntries(QByteArrayView bytes) {
    QStringList lines = SplitLines(DecodeText(bytes, BomlessText::Windows1252));
    lines.removeIf(IsCommentOrEmpty);
    return lines;
}

QByteArray StandardListBytes(const QString& header, const QStringList& entries) {
    QString text = TStandardStringlist::FirstLine() + "\r\n"_L1 + header + "\r\n"_L1;
    for (const QString& entry : entries) {
        text += entry;
        text += "\r\n"_L1;
    }
    // The choice covers the header and all entries together: one "Ω" turns the whole file into
    // UTF-8, while "€" has a Windows-1252 byte and does not.
    if (FitsWindows1252(text)) {
        return EncodeWindows1252(text);
    }
    // The BOM is required, since StandardListEntries reads text without one as Windows-1252.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

qsizetype TDownLoadsList::Add(const QString& fileName, const QString& url) {
    // "Show.MP3" with URL "u1" becomes "show.mp3 -> u1". The URL keeps its case because lookups
    // compare it exactly. Duplicates are not checked for; lookups take the first.
    const qsizetype position = add(AsciiLower(fileName) + Separator() + url);
    SetModified(true);
    return position;
}

QString TDownLoadsList::AlreadyDownloaded(const QString& url) const {
    if (url.isEmpty()) {
        return {};
    }
    // Stops at the first match even if its file part is empty: " -> u1" ahead of "a.mp3 -> u1"
    // gives the same empty result as no entry. RemoveFilelessURL takes such an entry out.
    for (const QString& entry : lines()) {
        if (URLFromFile(entry) == url) {
            return FileFromURL(entry);
        }
    }
    return {};
}

QString TDownLoadsList::FileFromURL(const QString& entry) {
    const qsizetype at = entry.indexOf(Separator());
    return at < 0 ? QString() : TrimBlanks(QStringView(entry).first(at)).toString();
}

QString TDownLoadsList::URLFromFile(const QString& entry) {
    // In "a.mp3 -> u1" the separator is at 5 and is 4 long, so the URL starts at 9. Any later
    // separator stays part of the URL.
    const qsizetype at = entry.indexOf(Separator());
    return at < 0 ? QString()
                  : TrimBlanks(QStringView(entry).sliced(at + Separator().size())).toString();
}

void TDownLoadsList::LoadFromFile(const QString& fileName) {
    // Repeats the base's test, because the base returns silently and the loop below would then
    // rework entries that were not loaded from this file.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        return;
    }
    TStandardStringlist::LoadFromFile(fileName);
    qsizetype i = 0;
    // The index moves on only past an entry that stays. After a removal the next entry has slid
    // into place i; after a rewrite the same entry is seen again, now has an empty file part, and
    // is passed over.
    while (i < count()) {
        const QString file = FileFromURL(at(i));
        if (file.isEmpty() || QFileInfo::exists(file)) {
            ++i;
            continue;
        }
        const QString url = URLFromFile(at(i));
        if (url.isEmpty()) {
            remove(i);
        } else {
            put(i, Separator() + url);
        }
    }
}

void TDownLoadsList::RemoveFilelessURL(const QString& url) {
    if (url.isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < count(); ++i) {
        if (URLFromFile(at(i)) == url && FileFromURL(at(i)).isEmpty()) {
            remove(i);
            return;
        }
    }
}

std::unique_ptr<TDownLoadsList> CreateDownloadRecord(const QString& programFolder) {
    auto record = std::make_unique<TDownLoadsList>();
    record->SetSaveFolder(WithoutTrailingDelimiter(programFolder));
    record->SetSaveFilename(DownloadRecordFileName);
    const QString crlf = u"\r\n"_s;
    // The header ends in CR LF and saving adds another, which leaves an empty line before the
    // entries; loading drops it.
    record->SetHeader(u"; DOWNLOADED MEDIA FILES"_s + crlf + u"; syntax is filename"_s +
                      TDownLoadsList::Separator() + u"URL"_s + crlf +
                      TStandardStringlist::StandardSyntaxAdvice() + crlf);
    record->SetModified(false);
    return record;
}

void SaveDownloadRecordIfModified(const TDownLoadsList& record) {
    if (!record.Modified()) {
        return;
    }
    // The record is const here, so its modified flag stays set; a caller that wants no second
    // write has to clear it.
    record.SaveToFile(WithTrailingDelimiter(record.SaveFolder()) + DownloadRecordFileName);
}

}  // namespace corvana
