#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// True for an http:// or https:// address with a host.
bool IsLiveReleaseUrl(const QString& url);

// Fetches the live release at url (the server base, as CORVANA_SERVER takes it, or the page's
// own address) as a checker does, through the same HTTP client with its redirect rules and
// bounds: the page, the manifest and its signature (verified when publicKey, a minisign public
// key line, is given), every archive (status, type, size, SHA-256) and one Range request per
// archive. Prints what it found on standard output, each problem and warning on standard error;
// ExitDone when all is right, ExitFailed when anything is wrong. now: the clock for the expiry.
int VerifyLiveRelease(const QString& url, const QByteArray& publicKey,
                      const QDateTime& now = QDateTime::currentDateTimeUtc());
