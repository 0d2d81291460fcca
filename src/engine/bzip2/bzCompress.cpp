#include "engine/bzip2/bzCompress.h"

#include <bzlib.h>
#include <new>

namespace quarnel {

QByteArray bzCompress(const QByteArray& text, int blockSize, int verbosity, int workFactor) {
    // bzip2 documents 1% more than the input plus 600 bytes as the bound of its output.
    unsigned int length =
        static_cast<unsigned int>(static_cast<double>(text.size()) * 1.01 + 1) + 600;
    QByteArray out(static_cast<qsizetype>(length), '\0');
    const int rc = BZ2_bzBuffToBuffCompress(
        out.data(), &length, const_cast<char*>(text.constData()),
        static_cast<unsigned int>(text.size()), blockSize, verbosity, workFactor);
    if (rc != BZ_OK) {
        throw std::bad_alloc();
    }
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

}  // namespace quarnel
