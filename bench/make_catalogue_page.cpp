// make_catalogue_page SIZE FILE: writes a benchmark catalogue page of about SIZE bytes
// (suffix K or M for 1024 or 1048576).

#include "catalogue_page_maker.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

// Returns the size in bytes, or -1 for text that is not a positive number or exceeds 1 GiB. A lone
// "K" fails as well, because nothing is left after the suffix is removed.
qsizetype ParseSize(QString text) {
    qsizetype unit = 1;
    if (text.endsWith(u'K', Qt::CaseInsensitive)) {
        unit = 1024;
    } else if (text.endsWith(u'M', Qt::CaseInsensitive)) {
        unit = 1024 * 1024;
    }
    if (unit != 1) {
        text.chop(1);
    }
    bool ok = false;
    const qsizetype value = text.toLongLong(&ok);
    // The limit is divided by the unit before multiplying, so the product cannot overflow: "1024M"
    // passes as 1073741824, while "1025M" gives -1.
    return ok && value > 0 && value <= 1024 * 1024 * 1024 / unit ? value * unit : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_catalogue_page SIZE FILE\n");
        return 2;
    }
    const qsizetype size = ParseSize(QString::fromLocal8Bit(argv[1]));
    if (size < 0) {
        std::fprintf(stderr, "make_catalogue_page: bad size '%s'\n", argv[1]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    const QByteArray page = corvana::bench::MakeCataloguePage(size);
    // The flush is part of the check because QFile buffers writes, and a full disk may only show
    // up there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page) != page.size() ||
        !file.flush()) {
        std::fprintf(stderr, "make_catalogue_page: cannot write %s: %s\n", argv[2],
                     qPrintable(file.errorString()));
        return 2;
    }
    return 0;
}
