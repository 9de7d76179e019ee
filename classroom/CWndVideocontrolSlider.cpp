/*
 * Runs the volume popup of the classroom's local microphone and sound buttons. CreatePopup must
 * come first: without the popup's window ShowForControl does nothing. ShowForControl places the
 * hidden popup above the button and starts a 400 ms timer, and each tick hides it once the pointer
 * is off both popup and button with the left button up. A slider move turns the position into a
 * remembered value and a volume, hands the volume to the sink, and sets the host's level bar.
 * SetMuted sends 0, or the volume of the remembered value.
 */
#include "classroom/CWndVideocontrolSlider.h"

#include "app/Logging.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

constexpr const char16_t* kSliderControl = u"dlgclassroom_videocontrol_slider";
// The offset of the popup from its button's top left corner.
constexpr int kPopupDx = 1;
constexpr int kPopupDy = -93;

}  // namespace

// Worked numbers: position 83 stays 83 (volume 17), position 84 becomes 100 (volume 0), and the
// track's top value of 100 becomes 116, so positions 84 to 100 all give silence.
int32_t SliderValueForPosition(int32_t position) { return position > 83 ? position + 16 : position; }

// Value 30 gives 70; any value of 100 or more gives 0.
uint32_t SliderVolume(int32_t value) { return value >= 100 ? 0u : static_cast<uint32_t>(100 - value); }

CWndVideocontrolSlider::~CWndVideocontrolSlider() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

bool CWndVideocontrolSlider::CreatePopup(HWND parent) {
  if (!Create(parent)) return false;
  // The tool-window style keeps the popup off the taskbar, and the no-activate style stops a click
  // on it from taking the focus.
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  ShowWindow(m_hWnd, SW_HIDE);  // until the pointer rests on a button
  return true;
}

BOOL CWndVideocontrolSlider::OnInitDialog() {
  // The slider runs from 0 to 100 in steps of 1 and opens on the remembered value; without the
  // control the popup still opens.
  if (auto* scroll = dynamic_cast<duScroll*>(Plugin(kSliderControl))) {
    scroll->maxpos(100);
    scroll->pos(value_);
    scroll->step(1);
    scroll->RefreshScrollBar();
  }
  return FALSE;
}

// Stopping the timer here means no hide check runs against a window that has gone.
void CWndVideocontrolSlider::OnDestroy() { KillTimer(m_hWnd, kSliderHideTimer); }

bool CWndVideocontrolSlider::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kSliderHideTimer) OnHideTimer();
      return true;
    case WM_SKIN_NOTIFY:
      // Only a vertical scroll of the slider control moves the volume; other timers and notices
      // are still reported as handled.
      if (NotifySender(wParam) == kSliderControl && NotifyCode(lParam) == DU_EVENT_VSCROLL) OnSliderMoved();
      return true;
    default:
      return false;
  }
}

void CWndVideocontrolSlider::ShowForControl(HWND host, duPlugin* control) {
  if (!host || !control || !m_hWnd || !SkinWindow()) return;
  // Host and control are replaced on each show, so the hide check and the level bar follow the
  // button last shown for.
  host_ = host;
  control_ = control->GetHandle();
  // Setting the same timer id again restarts the 400 ms period.
  SetTimer(m_hWnd, kSliderHideTimer, kSliderHideTimerMs, nullptr);
  RECT r{};
  // The control's rectangle is in the host's client coordinates: a button at (10, 200) in a host
  // whose client area starts at screen (500, 300) puts the popup at (511, 407).
  control->GetRect(&r);
  POINT corner{r.left, r.top};
  ClientToScreen(host, &corner);
  // Raised above the classroom window it belongs to, never activated: the
  // classroom window keeps the keyboard.
  SetWindowPos(m_hWnd, HWND_TOP, corner.x + kPopupDx, corner.y + kPopupDy, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CWndVideocontrolSlider::Hide() {
  if (!m_hWnd) return;
  KillTimer(m_hWnd, kSliderHideTimer);
  ShowWindow(m_hWnd, SW_HIDE);
}

void CWndVideocontrolSlider::Apply(uint32_t percent) {
  if (sink_) sink_(kind_, percent);
}

void CWndVideocontrolSlider::SetMuted(bool muted) {
  muted_ = muted;
  Apply(muted ? 0u : SliderVolume(value_));
}

void CWndVideocontrolSlider::OnSliderMoved() {
  auto* scroll = dynamic_cast<duScroll*>(Plugin(kSliderControl));
  if (!scroll) return;
  value_ = scroll->pos();
  // While muted, the slider's position is kept but no volume goes out and the bar stays as it is.
  if (muted_) return;
  value_ = SliderValueForPosition(value_);
  // Position 20 gives value 20, volume 80, and a level bar at 80.
  const uint32_t volume = SliderVolume(value_);
  Apply(volume);
  // The level bar beside the button shows the new volume at once.
  duWindow* host = host_ && g_pSkinManager ? g_pSkinManager->duGetWindow(host_) : nullptr;
  const char16_t* bar =
      kind_ == kSliderMicrophone ? u"dlgclassroom_progress_localmicrophone" : u"dlgclassroom_progress_localsound";
  if (auto* progress = host ? dynamic_cast<duProgress*>(host->GetPluginByName(bar)) : nullptr) {
    progress->position(static_cast<float>(100 - value_));
    progress->Redraw(TRUE);
  }
}

void CWndVideocontrolSlider::OnHideTimer() {
  // A tick that comes while the popup is hidden does nothing.
  if (!IsWindowVisible(m_hWnd)) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT popup{};
  GetClientRect(m_hWnd, &popup);
  POINT local = cursor;
  ScreenToClient(m_hWnd, &local);
  if (PtInRect(&popup, local)) return;
  // The handle is null once the host's skin has gone; the button test is then skipped, and only
  // the popup and the left button keep the popup up.
  duPlugin* control = control_.Get();
  if (host_ && control && IsWindow(host_)) {
    RECT r{};
    control->GetRect(&r);
    POINT inHost = cursor;
    ScreenToClient(host_, &inHost);
    if (PtInRect(&r, inHost)) return;
  }
  // A thumb being dragged may leave the popup: it stays while the left
  // button is down.
  if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) return;
  // Hide stops the timer, so the checks end until the next show.
  Hide();
}
