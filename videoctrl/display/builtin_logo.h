// The logo compiled into the library, shown when no logo file of the control's
// edition can be read: BMP bytes whose band colour is kBuiltinLogoBand.
#pragma once
#include <cstddef>
#include <cstdint>

namespace display {

const uint8_t* BuiltinLogoBmp();
size_t BuiltinLogoBmpSize();
// Colour (0xRRGGBB) of the logo's middle, around its centre.
inline constexpr uint32_t kBuiltinLogoBand = 0x3A6EA5;
inline constexpr uint32_t kBuiltinLogoBackground = 0x1C2833;

}  // namespace display
