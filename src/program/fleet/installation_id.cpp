#include "program/fleet/installation_id.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_system.h"

#include <QFile>
#include <QRandomGenerator>

#include <optional>

namespace corvana {

namespace {

constexpr qsizetype kIdBytes = 16;
constexpr std::int64_t kRecordLimit = 64;

QString IdPath(const QString& folder) {
    return WithTrailingDelimiter(folder) + QString::fromUtf16(InstallationIdFileName);
}

bool IsLowerHex(const QByteArray& text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The id the file holds; nullopt for anything but a small regular file of one id.
std::optional<QByteArray> ReadId(const QString& folder) {
    const QByteArray path = QFile::encodeName(IdPath(folder));
    const fs::PathStatus status = fs::StatusOf(path);
    if (!status.isRegularFile || status.size > kRecordLimit) {
        return std::nullopt;
    }
    fs::SystemError error;
    const fs::Handle handle = fs::OpenForInspection(path, error);
    if (handle == fs::kNoHandle) {
        return std::nullopt;
    }
    QByteArray text = fs::ReadUpTo(handle, kRecordLimit, error);
    fs::Close(handle);
    if (text.endsWith('\n')) {
        text.chop(1);
    }
    if (error || text.size() != 2 * kIdBytes || !IsLowerHex(text)) {
        return std::nullopt;
    }
    return text;
}

QByteArray DrawId() {
    QByteArray bytes(kIdBytes, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return bytes.toHex();
}

// Writes the id whole and renames it over whatever stood there; false when it cannot.
bool WriteId(const QString& folder, const QByteArray& id) {
    try {
        PartFile part(WithoutTrailingDelimiter(folder), 0644);
        const QByteArray line = id + '\n';
        part.Write({reinterpret_cast<const unsigned char*>(line.constData()),
                    static_cast<std::size_t>(line.size())});
        part.CommitAs(IdPath(folder));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

QByteArray InstallationId(const QString& programFolder,
                          const std::function<QString()>& stateFolderOf, bool mayWrite) {
    if (const auto beside = ReadId(programFolder)) {
        return *beside;
    }
    const bool besideWritable =
        fs::MayWriteInFolder(QFile::encodeName(WithoutTrailingDelimiter(programFolder)));
    const QString stateFolder = besideWritable ? QString() : stateFolderOf();
    if (!stateFolder.isEmpty()) {
        if (const auto own = ReadId(stateFolder)) {
            return *own;
        }
    }
    const QByteArray id = DrawId();
    if (!mayWrite) {
        return id;
    }
    if (besideWritable && WriteId(programFolder, id)) {
        return id;
    }
    if (!stateFolder.isEmpty()) {
        WriteId(stateFolder, id);
    }
    return id;
}

}  // namespace corvana
