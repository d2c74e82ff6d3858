// Arbitrary bytes as a release manifest: the strict reader answers without crash or hang, and
// whatever it takes is exactly what writing its reading gives back.
#include "catalogue_page/release_manifest_format.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    const std::optional<corvana::ReleaseManifest> manifest =
        corvana::ParseReleaseManifest(bytes, problem);
    if (manifest ? corvana::WriteReleaseManifest(*manifest) != bytes : problem.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
