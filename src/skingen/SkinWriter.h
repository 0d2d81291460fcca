#pragma once
#include <QString>

#include "skingen/Skin.h"

namespace quarnel::skin {

// Writes every picture of `skin` as PNG into `outDir` (created when missing), the image pack
// list `pack.txt`, the layout list `layout.txt` and the composed `preview.png`.
// Throws std::runtime_error naming the file that could not be written.
void writeSkin(const Skin& skin, const QString& outDir);

// Builds the skin and writes it.
void writeSkin(const QString& outDir);

}  // namespace quarnel::skin
