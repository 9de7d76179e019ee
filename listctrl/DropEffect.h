#pragma once
// What a drop would do, from the keys held and the effects the target offers.
#include <cstdint>

namespace listctrl {

constexpr std::uint32_t DROPEFFECT_NONE = 0;
constexpr std::uint32_t DROPEFFECT_COPY = 1;
constexpr std::uint32_t DROPEFFECT_MOVE = 2;
constexpr std::uint32_t DROPEFFECT_LINK = 4;

std::uint32_t SettleDropEffect(bool accepted, std::uint32_t keyState, std::uint32_t offered);

}  // namespace listctrl
