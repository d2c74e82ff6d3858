#pragma once

#include "signatures/ed25519_signature.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Writes the secret key to a new file of mode 0600; an existing file is never replaced (a lost
// key cannot be made again). False with the reason in problem when it cannot.
bool WriteSecretKeyFile(const QByteArray& name, const corvana::Ed25519SecretKey& key,
                        QString& problem);

// The secret key from its file: a regular file of exactly the key's bytes that no one but its
// owner may read or write. nullopt with the reason in problem otherwise.
std::optional<corvana::Ed25519SecretKey> ReadSecretKeyFile(const QByteArray& name,
                                                           QString& problem);
