#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace corvana {

// The download record's file, in the program folder.
inline constexpr QLatin1StringView DownloadRecordFileName{"downloaded_media_files.txt"};

// A list of text lines kept in the suite's standard list file: a fixed first line, a comment
// header, then one entry per line. Lines starting with ";" or "[" are comments.
class TStandardStringlist {
public:
    TStandardStringlist() = default;
    virtual ~TStandardStringlist() = default;
    TStandardStringlist(const TStandardStringlist&) = default;
    TStandardStringlist& operator=(const TStandardStringlist&) = default;

    // The first line of every saved list file.
    static QString FirstLine();
    // "; Use ; or [ to start a comment line", for headers to quote.
    static QString StandardSyntaxAdvice();

    qsizetype count() const { return fLines.size(); }
    bool isEmpty() const { return fLines.isEmpty(); }
    // The entry at index (0 <= index < count()).
    const QString& at(qsizetype index) const { return fLines.at(index); }
    // Replaces the entry at index (0 <= index < count()).
    void put(qsizetype index, const QString& line) { fLines[index] = line; }
    // Appends line; returns its position.
    qsizetype add(const QString& line);
    // Deletes the entry at index (0 <= index < count()).
    void remove(qsizetype index) { fLines.removeAt(index); }
    void clear() { fLines.clear(); }
    const QStringList& lines() const { return fLines; }

    QString SaveFolder() const { return fSaveFolder; }
    void SetSaveFolder(const QString& folder) { fSaveFolder = folder; }
    QString SaveFilename() const { return fFilename; }
    void SetSaveFilename(const QString& name) { fFilename = name; }
    QString Header() const { return fHeader; }
    void SetHeader(const QString& header) { fHeader = header; }
    bool Modified() const { return fModified; }
    void SetModified(bool modified) { fModified = modified; }

    // Replaces the content by the file's entries (comment and empty lines dropped); does nothing
    // when fileName is empty or names no file. Throws EFOpenError when the file exists but
    // cannot be read or exceeds MaxFileBytes. Modified is not changed.
    virtual void LoadFromFile(const QString& fileName);
    // Writes first line, header and entries with CR LF line ends; writes nothing when the list
    // is empty. The old file stays whole until the new one is complete; a failure throws
    // EInOutError. Modified is not changed.
    void SaveToFile(const QString& fileName) const;

    // List files are small; anything larger is not one and is refused rather than read.
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

private:
    QStringList fLines;
    QString fSaveFolder;
    QString fFilename;
    QString fHeader;
    bool fModified = false;
};

// The entries of a standard list file's bytes: BOM or Windows-1252, CR/LF/CR LF line ends,
// comment and empty lines dropped.
QStringList StandardListEntries(QByteArrayView bytes);

// The bytes SaveToFile writes for header and entries: Windows-1252, or UTF-8 with a BOM when
// some character has no Windows-1252 byte (so nothing turns into "?").
QByteArray StandardListBytes(const QString& header, const QStringList& entries);

// The download record: entries "file -> URL", or " -> URL" for a URL whose file has gone.
class TDownLoadsList : public TStandardStringlist {
public:
    static QString Separator() { return QStringLiteral(" -> "); }

    // Appends fileName (A-Z lower-cased) + " -> " + url and sets Modified; returns its position.
    qsizetype Add(const QString& fileName, const QString& url);
    // File part of the first entry whose URL part equals url exactly; empty when none or url empty.
    QString AlreadyDownloaded(const QString& url) const;
    // Text before the first " -> ", trimmed; empty when there is no separator.
    static QString FileFromURL(const QString& entry);
    // Text after the first " -> ", trimmed; empty when there is no separator.
    static QString URLFromFile(const QString& entry);
    // Loads as the base does, then turns entries whose file is missing into " -> URL" (or drops
    // them when they have no URL). Modified is not changed.
    void LoadFromFile(const QString& fileName) override;
    // Deletes the first entry with URL part url and an empty file part. Modified is not changed.
    void RemoveFilelessURL(const QString& url);
};

// The program's one download record, set up for programFolder (with or without trailing "/");
// not loaded from disk.
std::unique_ptr<TDownLoadsList> CreateDownloadRecord(const QString& programFolder);

// Saves the record as SaveFolder + "/downloaded_media_files.txt" when it is modified;
// throws EInOutError when the save fails.
void SaveDownloadRecordIfModified(const TDownLoadsList& record);

}  // namespace corvana
