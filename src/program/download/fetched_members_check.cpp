#include "program/download/fetched_members_check.h"

#include "archives/TZipForge.h"
#include "core/errors.h"
#include "signatures/sha256.h"

#include <QByteArrayView>

namespace corvana {

namespace {

// The release's verdict on one member, taken from its bytes as libzip reads them.
class MemberAgainstLine {
public:
    explicit MemberAgainstLine(const FetchedMemberLine& row) : row_(row) {}

    void add(std::span<const unsigned char> bytes) {
        digest_.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    std::optional<QString> sizeVerdict(quint64 size) const {
        if (!row_.line) {
            return QStringLiteral("%1 is not in the release manifest").arg(row_.rowName);
        }
        if (row_.line->size != size) {
            return QStringLiteral("%1 differs from the release manifest: size %2, not %3")
                .arg(row_.rowName)
                .arg(size)
                .arg(row_.line->size);
        }
        return std::nullopt;
    }
    std::optional<QString> verdict(quint64 size) {
        if (std::optional<QString> refusal = sizeVerdict(size)) {
            return refusal;
        }
        if (digest_.finish() != row_.line->sha256) {
            return QStringLiteral("%1 differs from the release manifest: SHA-256 differs")
                .arg(row_.rowName);
        }
        return std::nullopt;
    }

private:
    const FetchedMemberLine& row_;
    Sha256 digest_;
};

}  // namespace

QString FetchedMembersRefusal(const QString& bytesPath, const QList<FetchedMemberLine>& rows) {
    TZipForge zip;
    zip.FileName = bytesPath;
    zip.Options.OneMemberPerName = true;
    QString refusal;
    zip.OnProcessFileFailure = [&](TZipForge*, const QString& name, TZFProcessOperation,
                                   int nativeError, int, const QString& message,
                                   TZFAction& action) {
        if (refusal.isEmpty()) {
            // A refusal of ours names the row; another failure gets the member's name.
            refusal =
                nativeError == zfeRejected ? message : QStringLiteral("%1: %2").arg(name, message);
        }
        action = fxaIgnore;
    };
    try {
        zip.OpenArchive();
        for (const FetchedMemberLine& row : rows) {
            MemberAgainstLine check(row);
            zip.FileMasks = {row.rowName};
            zip.OnCheckStatedSize = [&](TZipForge*, const QString&, const QString&, quint64 size) {
                return check.sizeVerdict(size);
            };
            zip.OnMemberData = [&](TZipForge*, std::span<const unsigned char> bytes) {
                check.add(bytes);
            };
            zip.OnVerifyMember = [&](TZipForge*, const QString&, const QString&, quint64 size) {
                return check.verdict(size);
            };
            zip.TestFiles();
            if (!refusal.isEmpty()) {
                return refusal;
            }
        }
    } catch (const EZipError& error) {
        return error.message();
    }
    return {};
}

}  // namespace corvana
