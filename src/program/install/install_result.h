#pragma once

#include "program/connect/catalogue_row.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace corvana {

// What one Install did to one row.
struct RowInstallOutcome {
    QString fileName;
    QString archiveName;
    QString destinationFolder;     // where its file was to go, without trailing "/"
    RowMark mark = RowMark::None;  // New, Skip or Error
};

// How an Install ended (an archive that cannot be opened ends it with an exception instead).
struct InstallResult {
    enum class Outcome : std::uint8_t {
        Declined,          // the confirmation was not answered Yes
        NothingInstalled,  // a folder lacks the room, or its device failed: its box was shown
        VersionsDisagree,  // extracted, but the modules' versions differ: its box was shown
        Incomplete,        // a file did not go in: no "Done!" (the installed list is shown
                           // when every staged file was put in place and the versions agree)
        Done,              // every file went in and the versions agree: "Done!"
    };
    Outcome outcome = Outcome::Declined;
    int ticked = 0;         // archives ticked when Install began
    int notInstalled = 0;   // files of this Install that did not go in
    QStringList installed;  // the last file of each archive whose last extraction succeeded
    // Every staged file went in and the versions agree: the check list is to show installed
    // and Install is offered no more.
    bool consistent = false;
};

}  // namespace corvana
