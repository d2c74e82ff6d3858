#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// The release manifest's name beside the page, and its signature's.
inline constexpr char kReleaseManifestName[] = "corvana_release.txt";
inline constexpr char kReleaseSignatureName[] = "corvana_release.txt.minisig";
// A release manifest beyond this is not one.
inline constexpr qsizetype kReleaseManifestLimit = 1024 * 1024;

// One item of a release: the page, an archive or a file of the file table.
struct ReleaseItem {
    QString name;  // as the page lists it
    std::uint64_t size = 0;
    QByteArray sha256;  // 32 bytes
};

// A phased rollout: the share of installations that take the release grows linearly from none
// at start to all at start + days.
struct ReleaseRollout {
    QDateTime start;  // UTC, whole seconds
    int days = 1;     // 1 to kMostRolloutDays

    bool operator==(const ReleaseRollout&) const = default;
};
inline constexpr int kMostRolloutDays = 3650;

// What corvana_release.txt says of a release.
struct ReleaseManifest {
    std::int64_t serial = 0;                // from 0 up
    QDateTime expires;                      // UTC, whole seconds
    std::optional<ReleaseRollout> rollout;  // none: for every installation at once
    ReleaseItem page;
    QList<ReleaseItem> archives;  // in the page's order
    QList<ReleaseItem> files;     // in the file table's order

    // The archive's line, looked up by its exact name; nullptr when there is none.
    const ReleaseItem* archive(const QString& name) const;
    // The file's line, looked up by its exact name as the page lists it; nullptr when none.
    const ReleaseItem* file(const QString& name) const;

    // Builds the lookups after archives or files were filled in by hand.
    void index();

private:
    QHash<QString, qsizetype> archiveIndex_;
    QHash<QString, qsizetype> fileIndex_;
};

// The manifest's bytes:
//   corvana-release 1
//   serial N
//   expires YYYY-MM-DDTHH:MM:SSZ
//   rollout YYYY-MM-DDTHH:MM:SSZ DAYS   (only for a phased rollout)
//   page SIZE SHA256 NAME
//   archive SIZE SHA256 NAME      (one per archive)
//   file SIZE SHA256 NAME         (one per file)
// each line ended by "\n", fields split by one space, the name last.
QByteArray WriteReleaseManifest(const ReleaseManifest& manifest);

// The manifest from its bytes, strictly in the form above (at most kReleaseManifestLimit
// bytes, UTF-8, no other spacing, sizes in plain decimal, digests in 64 lower-case hex digits,
// no name twice, letter case ignored, within archives or within files); nullopt with
// "line N: problem" in problem otherwise. Linear in the input.
std::optional<ReleaseManifest> ParseReleaseManifest(QByteArrayView bytes, QString& problem);

}  // namespace corvana
