// Arbitrary bytes as an archive whose members are fetched by ranges: the directory read from
// its tail, every member planned and assembled into a new archive. No crash, no hang, no
// directory that leaves the bytes given, no part file left behind.
#include "archives/member_range_assembler.h"
#include "archives/member_ranges.h"
#include "archives/part_files.h"
#include "archives/zip_central_directory.h"
#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir& Scratch() {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                 ? QStringLiteral("/dev/shm/fuzz_member_ranges-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_member_ranges-XXXXXX"));
    return dir;
}

// The directory as a download reads it: the last bytes first, then what it asks for.
corvana::CentralDirectoryRead ReadAsFetched(std::span<const unsigned char> archive) {
    std::uint64_t start =
        archive.size() - std::min<std::uint64_t>(archive.size(), corvana::kZipTailRequest);
    for (;;) {
        corvana::CentralDirectoryRead read =
            corvana::ReadCentralDirectory(archive.subspan(start), archive.size());
        if (read.outcome != corvana::CentralDirectoryRead::Outcome::NeedMore) {
            return read;
        }
        if (read.needFrom >= start) {
            __builtin_trap();  // would ask for ever
        }
        start = read.needFrom;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> archive(data, size);
    const corvana::CentralDirectoryRead read = ReadAsFetched(archive);
    if (read.outcome != corvana::CentralDirectoryRead::Outcome::Read) {
        return 0;
    }
    for (const corvana::ZipDirectoryEntry& entry : read.directory.entries) {
        if (entry.localHeaderOffset >= read.directory.offset || read.directory.offset > size) {
            __builtin_trap();
        }
    }
    const std::optional<corvana::MemberRangePlan> plan =
        corvana::PlanMemberRanges(read.directory, {QStringLiteral("*")});
    if (!plan) {
        return 0;
    }
    const QString target = Scratch().filePath(QStringLiteral("out.zip"));
    try {
        corvana::MemberRangeAssembler assembler(target, read.directory, *plan);
        for (std::size_t r = 0; r < plan->ranges.size(); ++r) {
            const corvana::ByteRange range = plan->ranges[r];
            if (range.end > size) {
                __builtin_trap();
            }
            assembler.Feed(r, archive.subspan(range.first, range.size()));
        }
        assembler.Finish();
    } catch (const corvana::Exception&) {
    }
    for (const QString& name : QDir(Scratch().path()).entryList(QDir::Files | QDir::Hidden)) {
        if (corvana::IsPartFileName(name)) {
            __builtin_trap();
        }
    }
    return 0;
}
