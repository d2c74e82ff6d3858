#pragma once

#include "program/download/download_list.h"

#include <QString>
#include <QtGlobal>

namespace corvana {

// The checker state: what the workflow's steps hand each other. The engine's set-up fills the
// folders and the run-log switch; its steps read and write the rest.
struct CheckerState {
    TDownloadList downloadlist;
    qint32 successfully_downloaded = 0;
    QString corvan_folder;        // the main program's folder, with "/"
    QString extract_folder_docs;  // where document kinds are installed
    QString extract_folder_prog;  // where every other kind is installed, with "/"
    QString download_folder;      // where archives are stored and read back, with "/"
    // The last extraction succeeded (its member went in or was kept): the end of the program
    // starts the main program then. Written once per extraction, from what it returned.
    bool ZipOperationOK = false;
    bool logging = false;
    bool skipping_file = false;  // the last extraction refused a member; written with the above
    bool connected_to_internet = false;
};

}  // namespace corvana
