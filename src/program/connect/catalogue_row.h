#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// A row's status mark (column 0 of the update table).
enum class RowMark : std::uint8_t {
    None,    // no file name, or a name that an earlier row already has
    Ok,      // compared, needs no update
    Update,  // "*": must be replaced; its archive is downloaded and installed
    New,     // installed
    Skip,    // the installation skipped a file of its archive
    Error,   // the installation of its file failed
};

// The mark as the grid shows it: "", "OK", "*", "new", "skip" or "error".
QString MarkText(RowMark mark);

// One file of the catalogue as the update table holds it. Texts are kept where the grid must
// show what the page listed (a number would change the cell); numbers are taken from them.
struct CatalogueRow {
    QString fileName = {};  // relative to its destination folder, as listed
    QString archive = {};   // the archive that holds it
    QString description = {};
    QString currentVersion = {};  // on the server
    QString yourVersion = {};     // of the local copy in the program folder; empty when none
    std::optional<std::int64_t> zipSizeK = {};  // the archive's zip size entry; none without one
    QString uncompressedSize = {};              // the listed size's digits (DigitsOnly)
    QString checksum = {};                      // the byte sum as listed (hexadecimal digits)
    RowMark mark = RowMark::None;

    bool operator==(const CatalogueRow&) const = default;
};

}  // namespace corvana
