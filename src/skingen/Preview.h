#pragma once
#include <QImage>

#include "skingen/Skin.h"

namespace quarnel::skin {

// The whole launcher as a player sees it over a desktop: the window picture, and every visible
// control at its place in its normal look, with sample texts in the labels and both progress
// bars part-way, drawn by the rules of the window's controls.
QImage composePreview(const Skin& skin);

}  // namespace quarnel::skin
