#pragma once

namespace quarnel::skin {

// The looks of an image button.
enum class Look {
    Normal,    // Picture and UpPict
    Hover,     // OverPict
    Pressed,   // DownPict
    Disabled,  // DisPict
};

}  // namespace quarnel::skin
