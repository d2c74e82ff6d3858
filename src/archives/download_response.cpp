/*
 * Picks the value that a resumed download sends back so the server can tell whether the file is
 * still the same.
 */
#include "archives/download_response.h"

namespace corvana {
namespace {

constexpr qsizetype kLongestValidator = 256;

bool IsStrongETag(QByteArrayView etag) {
    if (etag.size() < 2 || etag.size() > kLongestValidator || !etag.startsWith('"') ||
        !etag.endsWith('"')) {
        return false;
    }
    for (const char c : etag.sliced(1, etag.size() - 2)) {
        // Bytes above 0x7e fail whether char is signed (they are negative) or unsigned.
        if (c < 0x21 || c > 0x7e || c == '"') {
            return false;
        }
    }
    return true;
}

bool IsDateText(QByteArrayView date) {
    if (date.isEmpty() || date.size() > 64) {
        return false;
    }
    for (const char c : date) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray ResumeValidator(QByteArrayView etag, QByteArrayView lastModified) {
    const QByteArrayView tag = etag.trimmed();
    // An ETag that is present but unusable, such as the weak W/"abc", ends the choice: the date is
    // not tried.
    if (!tag.isEmpty()) {
        return IsStrongETag(tag) ? tag.toByteArray() : QByteArray();
    }
    const QByteArrayView date = lastModified.trimmed();
    return IsDateText(date) ? date.toByteArray() : QByteArray();
}

}  // namespace corvana
