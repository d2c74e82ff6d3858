#pragma once

#include "archives/extraction_report.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace corvana {

class PartStaging;

enum TZFOverwriteMode { omPrompt = 0, omAlways = 1, omNever = 2 };
enum TZFProcessOperation { poExtract = 4 };
enum TZFProgressPhase { ppStart = 0, ppEnd = 2 };
enum TZFAction { fxaAbort = 0, fxaIgnore = 1 };

// Native error numbers of OnProcessFileFailure, one per kind of member failure.
enum TZFNativeError : int {
    zfeCannotCreate = 19,   // the destination, its folder or its temporary file cannot be
                            // created, or the destination cannot be replaced
    zfeUnsafeName = 1001,   // the member's name leads outside the base folder
    zfeEncrypted = 1002,    // the member is encrypted
    zfeUnsupported = 1003,  // its compression method is not supported
    zfeDamaged = 1004,      // CRC error, invalid compressed data, or cut short
    zfeWrongSize = 1005,    // more or fewer bytes than the archive states
    zfeReadError = 1006,    // the archive cannot be read
    zfeWriteError = 1007,   // writing or flushing the new file failed
    zfeRejected = 1008,     // OnVerifyMember refused the new content
};

struct TZFOptions {
    TZFOverwriteMode OverwriteMode = omPrompt;
    bool CreateDirs = true;       // false: a member's folder part is dropped
    bool ReplaceReadOnly = true;  // false: a destination without write permission is a failure
    // true: for each plain mask (a file name, no wildcard), one member only: the one whose whole
    // name equals the mask, else the first whose file-name part does (letter case ignored),
    // written under the mask's own name. Other masks extract as without it.
    bool OneMemberPerName = false;
};

// Extracts members of a ZIP archive (stored, deflated, zip64) over libzip. The events run
// synchronously inside ExtractFiles, per member: OnFileProgress(ppStart), OnConfirmOverwrite
// (existing destination, omPrompt), OnCheckStatedSize, OnMemberData per chunk, OnVerifyMember, then
// OnFileProgress(ppEnd) after a member written or declined, or OnProcessFileFailure instead.
// Each member goes to a temporary file in its destination folder and replaces the destination
// only after its CRC checked out and it was flushed to disk; on any failure the destination
// stays as it was. Nothing is written outside BaseDir, whatever the member names hold. The
// first write into a folder removes the temporary files a killed run left there. With Staging
// set, a checked member is flushed and handed to it instead of being put in place. ExtractFiles
// returns how each member ended; the events are for what must happen while it runs.
class TZipForge {
public:
    using ConfirmOverwriteEvent = std::function<void(
        TZipForge* sender, const QString& sourceFileName, QString& destFileName, bool& confirm)>;
    using FileProgressEvent = std::function<void(TZipForge* sender, const QString& fileName,
                                                 double progress, TZFProcessOperation operation,
                                                 TZFProgressPhase progressPhase, bool& cancel)>;
    using ProcessFileFailureEvent = std::function<void(
        TZipForge* sender, const QString& fileName, TZFProcessOperation operation, int nativeError,
        int errorCode, const QString& errorMessage, TZFAction& action)>;
    using MemberDataEvent =
        std::function<void(TZipForge* sender, std::span<const unsigned char> chunk)>;
    // nullopt lets the member in; a text (even an empty one) refuses it.
    using VerifyMemberEvent = std::function<std::optional<QString>(
        TZipForge* sender, const QString& fileName, const QString& destFileName, quint64 size)>;

    TZipForge();
    ~TZipForge();
    TZipForge(const TZipForge&) = delete;
    TZipForge& operator=(const TZipForge&) = delete;

    QString FileName;  // the archive
    QString BaseDir;   // destination folder, with or without trailing "/"
    TZFOptions Options;
    QStringList FileMasks;  // no mask matches no member
    // Deferred mode: when set, each member that passed every check goes there, flushed, with
    // its destination, and ppEnd follows; the destination is not touched.
    PartStaging* Staging = nullptr;

    // sourceFileName: the member's file-name part; destFileName: the full destination path,
    // which the handler may change within BaseDir; confirm starts true.
    ConfirmOverwriteEvent OnConfirmOverwrite;
    // fileName: the member's name in the archive; progress 0 at ppStart, 100 at ppEnd.
    // cancel true ends ExtractFiles at once (the member being started is not written).
    FileProgressEvent OnFileProgress;
    // fileName: the member's name in the archive; nativeError a TZFNativeError; errorCode the
    // system's or libzip's number behind it (0 when none); action starts fxaAbort: fxaIgnore
    // goes on with the next member, anything else makes ExtractFiles raise EZipError.
    ProcessFileFailureEvent OnProcessFileFailure;
    // Every byte of the member being written, in order; a member's bytes start after its
    // ppStart. Lets a caller take a checksum without reading the file again.
    MemberDataEvent OnMemberData;
    // Called before a member is written, with the size the archive states for it: an empty
    // no answer lets it be written, a text refuses it as a zfeRejected failure with that
    // text as the error message (nothing is written). Bounds what one member may put on disk.
    VerifyMemberEvent OnCheckStatedSize;
    // Called when a member is complete and its CRC checked, before it replaces destFileName:
    // no answer lets it in, a text refuses it as a zfeRejected failure with that
    // text as the error message (the destination stays as it was).
    VerifyMemberEvent OnVerifyMember;

    // Opens FileName, closing an open archive first; raises EZipError when it cannot.
    void OpenArchive();
    // Extracts the members that match FileMasks into BaseDir and says how each ended; raises
    // EZipError when no archive is open, BaseDir is empty, or a failure is not ignored;
    // handlers' exceptions pass through.
    ExtractionReport ExtractFiles();
    // Reads the members that ExtractFiles would extract, with the same events but
    // OnConfirmOverwrite (destFileName empty), writes nothing and says how each ended; BaseDir
    // is not used. Raises EZipError when no archive is open or a failure is not ignored.
    ExtractionReport TestFiles();
    // Closes the archive; does nothing when none is open.
    void CloseArchive();

private:
    struct Archive;
    class Extraction;
    ExtractionReport run(Extraction& extraction);
    std::unique_ptr<Archive> archive_;
    QSet<QString> cleanedFolders_;  // leftovers are gone from these: one look per folder
};

}  // namespace corvana
