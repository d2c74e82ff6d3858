#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The folder in the program folder that keeps what the last Install replaced, until the next.
inline constexpr char kUndoFolderName[] = ".corvana-undo";

// One file the last Install put in place: its destination (native path) and, when it replaced
// a file, where the earlier bytes are kept; a file that was new has none.
struct UndoEntry {
    QByteArray destination;
    QByteArray kept;  // empty: there was no file before

    bool operator==(const UndoEntry&) const = default;
};

// What an undo of the last Install puts back.
struct UndoRecord {
    std::optional<std::int64_t> serial;  // the signed release it installed
    QList<UndoEntry> entries;
};

// Keeps a copy of each destination's file (a new one noted as such) in the program folder's
// undo folder, in place of what was kept for the Install before, under a pending record that
// ConfirmKeptFiles makes the one to undo once the files are in place. False, with nothing kept,
// when that cannot be done (a full disk).
bool KeepReplacedFiles(const QString& programFolder, const QList<QByteArray>& destinations,
                       std::optional<std::int64_t> serial);

// Makes the pending record the one --rollback reads: the Install it keeps for is committed. A
// run killed before leaves nothing to undo (rather than an undo of an Install that never was).
void ConfirmKeptFiles(const QString& programFolder);

// The kept record; none when there is none or it is not whole (an Install cut short while
// keeping: its files were not yet replaced).
std::optional<UndoRecord> ReadUndoRecord(const QString& programFolder);

// Removes the undo folder: nothing is left to undo.
void DropUndoRecord(const QString& programFolder);

}  // namespace corvana
