#pragma once

#include <QString>

namespace corvana {

// THttpCli's error number in plain words for a person ("the connection was reset", "the server
// answered 404"); empty for 0. Numbers no client or owner reports read "error no. N".
QString HttpErrorWords(quint16 errorNumber);

// True when errorNumber is a final HTTP status the client reported as its failure.
bool IsHttpStatusError(quint16 errorNumber);

}  // namespace corvana
