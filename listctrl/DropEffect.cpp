/*
 * Settles one drop effect: none unless accepted, otherwise the effect the held keys choose if it
 * is offered, otherwise the first offered of copy, move and link.
 */
#include "listctrl/DropEffect.h"

#include "platform/gui/Window.h"

namespace listctrl {

std::uint32_t SettleDropEffect(bool accepted, std::uint32_t keys, std::uint32_t offered) {
  if (!accepted) return DROPEFFECT_NONE;
  const bool ctrl = keys & MK_CONTROL, shift = keys & MK_SHIFT;
  if (ctrl || shift) {
    const std::uint32_t chosen = ctrl && shift ? DROPEFFECT_LINK : ctrl ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    return (offered & chosen) ? chosen : DROPEFFECT_NONE;
  }
  for (std::uint32_t e : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
    if (offered & e) return e;
  return DROPEFFECT_NONE;
}

}  // namespace listctrl
