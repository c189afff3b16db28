// The bytes of the linked screen library, written at build time by the screen packer from
// screens/linked/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui {

extern const std::uint8_t kLinkedScreenBytes[];
extern const std::size_t kLinkedScreenSize;

}  // namespace ui
