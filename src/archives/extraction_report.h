#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace corvana {

// How one member of an extraction ended.
enum class MemberOutcome : std::uint8_t {
    Installed,  // written (or staged) at its destination; for TestFiles: read and checked
    Skipped,    // its destination exists and was kept; nothing written
    Refused,    // it failed; nothing written, the destination as it was
};

// One member that an extraction took up, with why it ended so.
struct MemberResult {
    QString name;  // the member's name in the archive
    MemberOutcome outcome = MemberOutcome::Installed;
    int nativeError = 0;  // Refused: a TZFNativeError
    int errorCode = 0;    // Refused: the system's or libzip's number behind it, 0 when none
    QString why;          // Refused: the error message; Skipped: why the destination was kept
};

// What one ExtractFiles or TestFiles did, member by member in the order it took them up.
struct ExtractionReport {
    std::vector<MemberResult> members;
    bool cancelled = false;  // a handler ended the run early

    // True when the last member taken up was installed or skipped; false when it was refused
    // or no member was taken up.
    bool lastSucceeded() const;
    // True when a member was refused.
    bool anyRefused() const;
};

}  // namespace corvana
