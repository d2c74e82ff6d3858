#pragma once

#include <QByteArray>

#include <vector>

namespace corvana::testing {

// A member of an archive written byte by byte, for forms libzip does not write.
struct HandMadeMember {
    QByteArray name;
    QByteArray data = {};
    bool deflated = false;
    bool dataDescriptor = false;  // flag bit 3: zeros in the local header, crc and sizes after
    bool descriptorSignature = true;
    bool zip64 = false;            // sizes (and offset) in zip64 extras, 0xffffffff in the fields
    QByteArray localExtra = {};    // more extra fields in the local header only
    QByteArray centralExtra = {};  // more extra fields in the central entry only
    qsizetype gapAfter = 0;        // bytes of no member after this one
};

struct HandMadeOptions {
    bool zip64End = false;  // zip64 end record and locator before the end record
    QByteArray comment = {};
};

// The archive's bytes.
QByteArray HandMadeZip(const std::vector<HandMadeMember>& members,
                       const HandMadeOptions& options = {});

}  // namespace corvana::testing
