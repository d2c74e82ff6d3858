// Arbitrary bytes as a minisign signature file (the first line of input is the message): the
// verification answers without crash or hang, and never takes a file that this fixed key did not
// sign.
#include "signatures/minisign_signature.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QList<corvana::MinisignPublicKey> keys = [] {
        QString problem;
        return *corvana::ParseMinisignPublicKeys(
            u"RWS5Ymw/GLTMmg2ySppEzfLhSgfJLUCDAM5beqqPDKsE2NG3ABYtZydd", problem);
    }();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end = bytes.indexOf('\n');
    const QByteArrayView message = end < 0 ? QByteArrayView() : bytes.first(end);
    const corvana::MinisignVerdict verdict =
        corvana::VerifyMinisign(message, end < 0 ? bytes : bytes.sliced(end + 1), keys);
    if (verdict.valid || verdict.problem.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
