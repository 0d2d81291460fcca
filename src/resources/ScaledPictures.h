#pragma once

// Pictures drawn at twice the layout's resolution, for screens that scale by 2.
//
// The bundle may carry, beside a layout picture "Layout/CONTROL.PROPERTY", the same picture at
// 2x as "Layout@2x/CONTROL.PROPERTY": a PNG of twice the width and height whose text chunk
// `kScaledFromKey` holds the SHA-256 (lower-case hex) of the PNG bytes of the 1x picture it was
// drawn with. A launcher on a scaled screen shows the 2x picture only while that digest matches
// the 1x picture it carries, so an operator who replaces a 1x picture (skelder --add) sees
// their own picture, scaled smoothly, and never the shipped one. A bundle without 2x pictures
// is the bundle of before.
namespace quarnel::scaled {

inline constexpr char kScaledFromKey[] = "Quarnel-Scaled-From-SHA256";
inline constexpr char kLayoutPrefix2x[] = "Layout@2x/";
inline constexpr int kScale = 2;

}  // namespace quarnel::scaled
