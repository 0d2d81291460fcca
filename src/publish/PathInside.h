#pragma once

#include <filesystem>

namespace quarnel {

// Whether `inner` is `outer` or lies below it, comparing the paths part by part as given (callers
// pass absolute, normalised paths).
bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace quarnel
