#pragma once

namespace quarnel {

// Makes the skinned controls known to assistive technology (AT-SPI on Linux): a TImgBtn is a push
// button with its accessible name, a press action and its enabled and focus states; a
// TALProgressBar is a progress bar that reports its Min, Max and Position as its value. Installs
// the factory once per process; every later call does nothing.
void installSkinAccessibility();

// Tells assistive technology that the bar's value changed (nothing while none listens).
class TALProgressBar;
void notifyValueChanged(TALProgressBar* bar);

}  // namespace quarnel
