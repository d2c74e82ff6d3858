#pragma once

#include <QString>

#include <memory>

namespace corvana {

// TStandardStringlist and TDownLoadsList are completed by the list-files work.
class TDownLoadsList;

// The program's one download record, set up for programFolder (with or without trailing "/");
// not loaded from disk.
std::unique_ptr<TDownLoadsList> CreateDownloadRecord(const QString& programFolder);

// Saves the record as SaveFolder + "/downloaded_media_files.txt" when it is modified.
void SaveDownloadRecordIfModified(const TDownLoadsList& record);

}  // namespace corvana
