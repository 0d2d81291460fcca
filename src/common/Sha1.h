#pragma once

#include <QByteArray>

namespace quarnel {

// The 20-byte SHA-1 digest of `data`.
QByteArray sha1(const QByteArray& data);

}  // namespace quarnel
