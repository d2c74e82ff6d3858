#pragma once

#include "signatures/minisign_keys.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes NAME.key (the unencrypted minisign secret key, mode 0600) and NAME.pub (its public key
// file); an existing file of either name is never replaced (a lost key cannot be made again).
// False with the reason in problem when it cannot; nothing is then left behind.
bool WriteKeyFiles(const QByteArray& name, const corvana::MinisignSecretKey& key, QString& problem);

// The secret key from its file: a regular minisign secret key file, unencrypted, that no one but
// its owner may read or write. nullopt with the reason in problem otherwise.
std::optional<corvana::MinisignSecretKey> ReadSecretKeyFile(const QByteArray& name,
                                                            QString& problem);
