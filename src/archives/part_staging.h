#pragma once

#include <QString>

#include <memory>

namespace corvana {

class PartFile;

// Where an extraction leaves the members it checked instead of putting each in place at once
// (see InstallTransaction): they go in later, all together.
class PartStaging {
public:
    virtual ~PartStaging() = default;

    // A new staged part in folder, for a destination there, with the given permission bits;
    // throws EFCreateError or EInOutError when the folder does not take it.
    virtual std::unique_ptr<PartFile> createPart(const QString& folder, unsigned mode) = 0;
    // Takes part (written and checked, its write-back to disk started) that is to replace
    // destination, a path in the part's own folder; throws EInOutError when it cannot keep it.
    // The staging has every part on disk before it relies on them.
    virtual void stage(std::unique_ptr<PartFile> part, const QString& destination) = 0;
};

}  // namespace corvana
