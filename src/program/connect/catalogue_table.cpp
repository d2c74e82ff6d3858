#include "program/connect/catalogue_table.h"

#include "catalogue_page/URL_functions_simple.h"
#include "core/errors.h"
#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "program/connect/local_file_lookup.h"
#include "program/connect/update_decision.h"
#include "program/install/installed_versions.h"
#include "program/self_update/self_update.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace corvana {

namespace {

void ShowLocalVersion(CatalogueRow& row, const QString& programFolder, LocalFileLookup& files) {
    if (!IsContainedFileName(row.fileName) ||
        !IsVersionedKind(FileKindOf(ExtensionOf(row.fileName)))) {
        return;
    }
    const QString path = LocalPathOf(programFolder, row.fileName);
    if (files.isFile(path)) {
        row.yourVersion = FileVersionString(path);
    }
}

// The parser's row of one file as the update table holds it.
CatalogueRow RowOf(const CatalogueFileRow& listed, const ZipSizeList& zipSizes,
                   const QString& programFolder, LocalFileLookup& files) {
    CatalogueRow row{.fileName = listed.fileName().toString(),
                     .archive = listed.archive().toString(),
                     .description = listed.description().toString(),
                     .currentVersion = listed.version().toString(),
                     .uncompressedSize = DigitsOnly(listed.size()),
                     .checksum = listed.checksum().toString()};
    ShowLocalVersion(row, programFolder, files);
    if (const TInt64Holder* size = zipSizes.find(row.archive)) {
        row.zipSizeK = size->data;
    }
    return row;
}

// Sorts items ascending by the text key gives each, ignoring case, in locale's collation;
// items of equal texts keep their order.
template <typename Item, typename Key>
void SortByCollation(QList<Item>& items, const QLocale& locale, Key key) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        return collator.compare(key(a), key(b)) < 0;
    });
}

void WidenColumnsForRow(const UpdateTable& table, int row, ColumnSizer* sizer) {
    if (sizer == nullptr) {
        return;
    }
    for (int column = 0; column < table.gridColumnCount(); ++column) {
        // The description keeps the width the user gave it.
        if (column != ColDescription) {
            sizer->widen(column, UpdateCellText(table, column, row));
        }
    }
}

// True when the checker's waiting new copy is what its row lists, judged as Connect judges an
// installed file (without a run-log line); false for none or one that cannot be read.
bool NewCopyIsCurrent(const CatalogueRow& row, const QString& copy) {
    if (copy.isEmpty()) {
        return false;
    }
    try {
        const QString yours =
            IsVersionedKind(FileKindOf(ExtensionOf(copy))) ? FileVersionString(copy) : QString();
        return !FileNeedsUpdate(copy, row.currentVersion, yours, row.uncompressedSize, row.checksum,
                                RunLog());
    } catch (const Exception&) {
        return false;  // not a copy the next start could use either
    }
}

// False for a row that Install would leave as it is, or whose new file already waits to be put
// in place: marked, its archive would come again at every start and nothing would settle.
bool InstallWouldChange(const CatalogueRow& row, const QString& localPath,
                        const QString& programFile) {
    // Install keeps an existing ".ini": it is the user's.
    if (!IsReplaceable(localPath) && QFileInfo::exists(localPath)) {
        return false;
    }
    if (!programFile.isEmpty() && IsUpdaterFileName(row.fileName, programFile)) {
        return !NewCopyIsCurrent(row, WaitingNewCopy(programFile));
    }
    return true;
}

}  // namespace

QString LocalPathOf(const QString& folder, const QString& fileName) {
    // Catalogue names are Windows relative paths.
    return WithTrailingDelimiter(folder) + QString(fileName).replace(u'\\', PathDelimiter);
}

void SortCatalogueRows(QStringList& rows, const QLocale& locale) {
    SortByCollation(rows, locale, [](const QString& row) { return QStringView(row); });
}

void SortCatalogueRows(CatalogueFileRows& rows, const QLocale& locale) {
    SortByCollation(rows, locale,
                    [](const CatalogueFileRow& row) { return QStringView(row.listingText()); });
}

void FillUpdateTable(UpdateTable& table, CatalogueFileRows rows, const ZipSizeList& zipSizes,
                     const QString& programFolder, ColumnSizer* sizer, LocalFileLookup* files) {
    if (rows.isEmpty()) {
        return;
    }
    LocalFileLookup own;
    LocalFileLookup& lookup = files != nullptr ? *files : own;
    QList<CatalogueRow> filled;
    filled.reserve(rows.size());
    // Texts that many rows repeat are kept once.
    QSet<QString> shared;
    const auto once = [&shared](QString& text) {
        if (!text.isEmpty()) {
            text = *shared.insert(text);
        }
    };
    for (CatalogueFileRow& listed : rows) {
        CatalogueRow row = RowOf(listed, zipSizes, programFolder, lookup);
        once(row.archive);
        once(row.currentVersion);
        filled.append(std::move(row));
        listed = CatalogueFileRow();  // the parsed row goes as its table row comes
    }
    table.setRows(std::move(filled));
    if (sizer != nullptr) {
        sizer->resetMarkColumn();
    }
}

void SetRowMark(UpdateTable& table, const QString& fileName, RowMarkFlags flags) {
    SetMarkOfRow(table, table.firstRowNamed(fileName), flags);
}

void SetMarkOfRow(UpdateTable& table, int row, RowMarkFlags flags) {
    if (row < 0) {
        return;
    }
    RowMark mark = RowMark::Ok;
    if (flags.failed) {
        mark = RowMark::Error;
    } else if (flags.skipped) {
        mark = RowMark::Skip;
    } else if (flags.needsUpdate) {
        mark = RowMark::Update;
    } else if (flags.installed) {
        mark = RowMark::New;
    }
    table.setMark(row, mark);
}

void MarkUpdateRows(UpdateTable& table, const QString& documentsFolder,
                    const QString& programFolder, const RunLog& runLog, ColumnSizer* sizer,
                    const QString& programFile, LocalFileLookup* files) {
    LocalFileLookup own;
    LocalFileLookup& lookup = files != nullptr ? *files : own;
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const CatalogueRow& listed = table.row(row);
        if (listed.fileName.isEmpty()) {
            continue;
        }
        const QString fileName = listed.fileName;
        // The first row of the name takes the mark, as SetRowMark gives it.
        const int first = table.firstRowNamed(fileName);
        SetMarkOfRow(table, first, {});
        // Measured before a possible "*", so that column 0 fits "OK".
        WidenColumnsForRow(table, row, sizer);
        // A name that would leave its folder is passed over as the excluded library is: no
        // decision, nothing read, nothing logged.
        if (!IsContainedFileName(fileName)) {
            continue;
        }
        const QString localPath =
            LocalPathOf(DestinationFolder(fileName, documentsFolder, programFolder), fileName);
        const CatalogueRow& compared = table.row(row);
        if (FileNeedsUpdate(localPath, lookup.isFile(localPath), compared.currentVersion,
                            compared.yourVersion, compared.uncompressedSize, compared.checksum,
                            runLog) &&
            InstallWouldChange(table.row(row), localPath, programFile)) {
            SetMarkOfRow(table, first, {.needsUpdate = true});
        }
    }
}

bool LoadCatalogueTable(UpdateTable& table, QString catalogueText, const QString& programFolder,
                        const QLocale& locale, ColumnSizer* sizer, LocalFileLookup* files) {
    ZipSizeList zipSizes;
    std::optional<CatalogueFileRows> rows = ParseCatalogue(std::move(catalogueText), zipSizes);
    if (!rows) {
        return false;
    }
    SortCatalogueRows(*rows, locale);
    FillUpdateTable(table, std::move(*rows), zipSizes, programFolder, sizer, files);
    return true;
}

bool LoadAndCompareCatalogue(UpdateTable& table, QString catalogueText,
                             const QString& documentsFolder, const QString& programFolder,
                             const RunLog& runLog, const QLocale& locale, ColumnSizer* sizer,
                             const QString& programFile) {
    LocalFileLookup files;
    if (!LoadCatalogueTable(table, std::move(catalogueText), programFolder, locale, sizer,
                            &files)) {
        return false;
    }
    MarkUpdateRows(table, documentsFolder, programFolder, runLog, sizer, programFile, &files);
    return true;
}

}  // namespace corvana
