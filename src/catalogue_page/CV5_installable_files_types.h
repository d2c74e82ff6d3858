#pragma once

#include <QtGlobal>

namespace corvana {

// A zip size boxed for the zip size list.
class TInt64Holder {
public:
    explicit TInt64Holder(qint64 value) : data(value) {}
    qint64 data;
};

}  // namespace corvana
