/*
 * Holds the three end-of-class dialogs and the pure helpers they use. The teacher's dialog starts
 * its rate field from the pay type and stored price, and it updates a per-minute figure on each
 * edit. It accepts only a rate that ParseCounsellingRate takes. The student's dialog keeps a
 * rating of 1, 0 or -1 and three rows of five stars, which StarsAfterClick keeps filled from the
 * left. The trial notice counts down once a second and closes at zero. RegisterFinishClassDialogs
 * installs factories that show each dialog without blocking, turn its result into a value for the
 * callback and return the shared object, or null when it could not be shown.
 */
#include "dialogs/CDlgFinishClass.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/CUserInfo.h"
#include "app/CUserSettingManage.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "classroom/CRoomSession.h"
#include "classroom/ClassDialogs.h"
#include "dialogs/DialogsLog.h"
#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"

namespace {

constexpr const char16_t* kInvalidRate = u"输入的费率无效，费率在0到一百万之间。";
// The id is passed to SetTimer and KillTimer and checked at WM_TIMER.
constexpr UINT_PTR kCountdownTimer = 0;

const char16_t* const kRatingButtons[3] = {u"dlgfcs_button_good", u"dlgfcs_button_general", u"dlgfcs_button_bad"};
// Parallel to kRatingButtons: button i sets value i.
constexpr int32_t kRatingValues[3] = {1, 0, -1};

std::u16string StarName(int row, int column) {
  // Row 2, column 3 gives the suffix "23"; rows and columns stay single digits, so the names
  // cannot collide.
  return u"dlgfcs_checkbox_start" + platform::utf8_to_utf16(std::to_string(row) + std::to_string(column));
}

std::u16string EditText(HWND edit) {
  if (!edit) return {};
  const int n = GetWindowTextLengthW(edit);
  // One more character than the length leaves room for the terminating null that GetWindowTextW
  // writes. The string is then cut to the count copied, and a failure leaves it empty.
  std::u16string text(static_cast<size_t>(n > 0 ? n : 0) + 1, u'\0');
  const int got = GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace

std::optional<double> ParseCounsellingRate(std::u16string_view text) {
  // An empty field counts as a rate of 0.
  if (text.empty()) return 0.0;
  int points = 0, digits = 0;
  // Only digits and points get through, so signs, spaces and exponents are refused before strtod
  // sees the text.
  for (char16_t c : text) {
    if (c == u'.')
      ++points;
    else if (c >= u'0' && c <= u'9')
      ++digits;
    else
      return std::nullopt;
  }
  // "1.5.2" fails on its points, and "." fails on its digits. "12." and ".5" pass and parse as 12
  // and 0.5.
  if (points > 1 || digits == 0) return std::nullopt;
  const double rate = std::strtod(platform::utf16_to_utf8(text).c_str(), nullptr);
  if (!std::isfinite(rate) || rate > kFinishRateMax) return std::nullopt;
  // the end request carries the rate times 10000 in a signed 32-bit field
  if (std::trunc(rate * 10000.0) > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return rate;
}

double LeadingNumber(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) {
    // Parsing stops at the first non-ASCII character. "12abc" gives 12, "abc" gives 0, and "inf"
    // gives 0 through the finite check.
    if (c > 0x7F) break;
    narrow.push_back(static_cast<char>(c));
  }
  const double v = std::strtod(narrow.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

std::u16string PerMinuteText(double ratePerHour) {
  char buffer[64];
  // 90 per hour shows as "1.50".
  std::snprintf(buffer, sizeof buffer, "%.2f", ratePerHour / 60.0);
  return u"每分钟" + platform::utf8_to_utf16(buffer) + u"元";
}

std::u16string InitialRateText(int32_t payType, int32_t timePrice) {
  // Pay types 0 and 1 start at "0", type 2 shows the stored price, and any other type leaves the
  // field empty.
  if (payType == 0 || payType == 1) return u"0";
  if (payType != 2) return {};
  // the price is kept in units of 1/10000; the field takes digits and a point only
  const int64_t price = timePrice < 0 ? 0 : timePrice;
  std::string text = std::to_string(price / 10000);
  int64_t fraction = price % 10000;
  if (fraction != 0) {
    char buffer[8];
    // Zero padding keeps the place value. 125000 gives "12" and then "5000", trimmed to "12.5";
    // 30050 gives "3.005"; 20000 gives "2".
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(fraction));
    std::string f = buffer;
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return platform::utf8_to_utf16(text);
}

std::array<bool, 5> StarsAfterClick(const std::array<bool, 5>& row, int column, bool clickedChecked) {
  std::array<bool, 5> out = row;
  // A column outside 1 to 5 returns the row unchanged.
  if (column < 1 || column > 5) return out;
  // Stars left of the click are checked, stars right of it are cleared, and the clicked one takes
  // its own state. Column 3 unchecked gives T T F F F.
  for (int c = 1; c <= 5; ++c) {
    if (c < column)
      out[static_cast<size_t>(c - 1)] = true;
    else if (c > column)
      out[static_cast<size_t>(c - 1)] = false;
    else
      out[static_cast<size_t>(c - 1)] = clickedChecked;
  }
  return out;
}

int StarCount(const std::array<bool, 5>& row) {
  // The highest checked star is the count: F T F T F counts 4, and no star counts 0.
  for (int c = 5; c >= 1; --c)
    if (row[static_cast<size_t>(c - 1)]) return c;
  return 0;
}

// ---- the student's rating

bool CDlgFinishClassStudent::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kFinishCommentEdit) {
        if (HWND edit = EditWindow(kFinishCommentEdit)) InvalidateRect(edit, nullptr, TRUE);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(0);
      } else if (LOWORD(wParam) == IDOK && GetFocus() != EditWindow(kFinishCommentEdit)) {
        OnOk();
      }
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      // Only notification code 1 acts; every other code is swallowed as handled.
      if (NotifyCode(lParam) != 1) return true;
      for (int i = 0; i < 3; ++i)
        if (name == kRatingButtons[i]) OnRating(kRatingValues[i]);
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 5; ++c)
          if (name == StarName(r, c)) OnStar(r, c);
      if (name == u"dlg_button_ok")
        OnOk();
      else if (name == u"dlg_button_cancel" || name == u"dlg_button_close")
        EndDialog(0);
      return true;
    }
    default:
      return false;
  }
}

BOOL CDlgFinishClassStudent::OnInitDialog() {
  // Reapplies the preset rating so that exactly its button shows as checked.
  OnRating(m_rating);
  SetPluginText(u"dlgfcs_edit_input", m_comment);
  if (HWND edit = EditWindow(kFinishCommentEdit)) SetWindowTextW(edit, m_comment.c_str());
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  return TRUE;
}

void CDlgFinishClassStudent::OnRating(int32_t rating) {
  for (int i = 0; i < 3; ++i) SetPluginChecked(kRatingButtons[i], kRatingValues[i] == rating);
  m_rating = rating;
}

void CDlgFinishClassStudent::OnStar(int row, int column) {
  std::array<bool, 5> states{};
  for (int c = 1; c <= 5; ++c) states[static_cast<size_t>(c - 1)] = IsPluginChecked(StarName(row, c).c_str());
  // The column comes from a matched star name, so it is 1 to 5 and the index is valid.
  const auto after = StarsAfterClick(states, column, states[static_cast<size_t>(column - 1)]);
  for (int c = 1; c <= 5; ++c) {
    const std::u16string star = StarName(row, c);
    SetPluginChecked(star.c_str(), after[static_cast<size_t>(c - 1)]);
    // Every star loses the focus except the clicked one when it ends up checked.
    if (duPlugin* p = Plugin(star.c_str()); p && (c != column || !after[static_cast<size_t>(c - 1)])) p->focus(FALSE);
  }
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CDlgFinishClassStudent::OnOk() {
  if (HWND edit = EditWindow(kFinishCommentEdit))
    m_comment = EditText(edit);
  else
    m_comment = PluginText(u"dlgfcs_edit_input");
  for (int r = 3; r >= 1; --r) {
    std::array<bool, 5> states{};
    for (int c = 1; c <= 5; ++c) states[static_cast<size_t>(c - 1)] = IsPluginChecked(StarName(r, c).c_str());
    // A row with no checked star keeps its earlier m_stars value.
    if (const int n = StarCount(states)) m_stars[static_cast<size_t>(r - 1)] = n;
  }
  EndDialog(1);
}

// ---- the teacher's end of class

bool CDlgFinishClassTeachers::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kFinishRateEdit) {
        if (HWND edit = EditWindow(kFinishRateEdit)) InvalidateRect(edit, nullptr, TRUE);
        // The per-minute figure is refreshed on every edit of the rate.
        UpdatePerMinute();
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(0);
      } else if (LOWORD(wParam) == IDOK) {
        OnOk();
      }
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      if (NotifyCode(lParam) != 1) return true;
      if (name == u"dlg_button_ok")
        OnOk();
      else if (name == u"dlg_button_cancel" || name == u"dlg_button_close")
        EndDialog(0);
      return true;
    }
    default:
      return false;
  }
}

std::u16string CDlgFinishClassTeachers::RateText() const {
  // The native edit is preferred; the skin's text field serves when there is none.
  if (HWND edit = EditWindow(kFinishRateEdit)) return EditText(edit);
  return PluginText(u"dlgfct_input_rates");
}

BOOL CDlgFinishClassTeachers::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  const std::u16string rate = InitialRateText(m_payType, m_timePrice);
  if (HWND edit = EditWindow(kFinishRateEdit)) {
    // EM_LIMITTEXT caps how many characters can be typed.
    SendMessageW(edit, EM_LIMITTEXT, kFinishRateMaxChars, 0);
    SetWindowTextW(edit, rate.c_str());
  } else {
    SetPluginText(u"dlgfct_input_rates", rate);
  }
  UpdatePerMinute();
  return TRUE;
}

void CDlgFinishClassTeachers::UpdatePerMinute() {
  // LeadingNumber lets partial input such as "12." still show a figure; text it cannot read shows
  // 0.
  SetPluginText(u"dlgfct_static_rates3", PerMinuteText(LeadingNumber(RateText())));
}

void CDlgFinishClassTeachers::OnOk() {
  // The one-to-one box is read even when the rate is then refused.
  m_oneToOne = IsPluginChecked(u"dlgfct_checkbox_1vs1") ? 1 : 0;
  const std::u16string text = RateText();
  const std::optional<double> rate = ParseCounsellingRate(text);
  if (!rate) {
    LOG4CPLUS_INFO(DialogsLog(), "a one-to-one rate was refused: " << platform::utf16_to_utf8(text));
    // the box goes with the dialog, which waits for a rate it can take
    refusal_ = OpenMessageBox(kInvalidRate, 0, m_hWnd, LoadResString(kIdsProductTitle).c_str(), [](int) {});
    return;
  }
  // The rate is stored as typed; scaling by 10000 is left to the end request.
  m_rate = *rate;
  EndDialog(1);
}

// ---- the trial notice

void CDlgTestListenEnd::OnDestroy() {
  KillTimer(m_hWnd, kCountdownTimer);
  // Reset so that a dialog object shown again counts down from the start.
  m_countdown = kTrialCountdownStart;
}

bool CDlgTestListenEnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kCountdownTimer) OnTick();
      return true;
    case WM_COMMAND:
      // Enter goes on as the continue button does, Escape closes
      if (LOWORD(wParam) == IDCANCEL)
        EndDialog(0);
      else if (LOWORD(wParam) == IDOK)
        EndDialog(1);
      return true;
    case WM_SKIN_NOTIFY: {
      const std::u16string name = NotifySender(wParam);
      const int code = NotifyCode(lParam);
      // The continue button reacts to the mouse-down code rather than to code 1.
      if (name == u"dlg_button_ok" && code == DU_EVENT_MOUSELDOWN) {
        EndDialog(1);
      } else if (code == 1 && name == u"dlg_button_close") {
        EndDialog(0);
      } else if (code == 1 && name == u"dlg_checkbox_tipagain") {
        // A checked box means do not show again, so the stored setting is its inverse.
        g_UserSetting.SetShowPrompt(m_account, !IsPluginChecked(u"dlg_checkbox_tipagain"));
      }
      return true;
    }
    default:
      return false;
  }
}

BOOL CDlgTestListenEnd::OnInitDialog() {
  CenterWindow(GetWindow(m_hWnd, GW_OWNER));
  const std::u16string title = LoadResString(kIdsProductTitle);
  SetWindowTextW(m_hWnd, title.c_str());
  // like every message of the program, in the log too
  LOG4CPLUS_INFO(DialogsLog(), "message box: " << platform::utf16_to_utf8(title + u": " + m_text));
  if (duWindow* w = SkinWindow()) w->text(m_text.c_str());
  SetPluginText(u"dlg_static_notice", m_text);
  // without an account there is no record that could have turned it off
  const bool showPrompt = m_account.empty() || g_UserSetting.GetShowPrompt(m_account);
  SetPluginChecked(u"dlg_checkbox_tipagain", !showPrompt);
  // The first tick comes one second after the dialog opens.
  SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
  return FALSE;
}

void CDlgTestListenEnd::OnTick() {
  // The value is shown before it is decremented, so a start of N shows N down to 0 and closes on
  // the tick that shows 0, about N+1 seconds in.
  SetPluginText(u"dlg_static_tiptime", platform::utf8_to_utf16(std::to_string(m_countdown)));
  if (m_countdown == 0) {
    EndDialog(0);
    return;
  }
  --m_countdown;
}

void RegisterFinishClassDialogs() {
  ClassDialogs& d = GetClassDialogs();
  d.finishTeacher = [](HWND owner, const CClassroomState& room,
                       std::function<void(std::optional<ClassEndChoice>)> ended) -> KeptOpen {
    auto dialog = std::make_shared<CDlgFinishClassTeachers>();
    dialog->m_payType = room.pay_type;
    dialog->m_timePrice = room.time_price;
    // The callback reads the dialog through a raw pointer, which stays valid as long as the caller
    // keeps the returned object.
    CDlgFinishClassTeachers* shown = dialog.get();
    const bool up = shown->Show(owner, [shown, ended = std::move(ended)](INT_PTR result) {
      // Any result other than 1, such as a cancel or a close, gives nullopt.
      if (result != 1) return ended(std::nullopt);
      ClassEndChoice choice;
      choice.counselling = shown->m_oneToOne != 0;
      // what the end request multiplies by 10000: the rate as typed
      choice.pricePerMinute = shown->m_rate;
      ended(choice);
    });
    // Null when Show failed, so the caller keeps nothing alive.
    return up ? dialog : nullptr;
  };
  // The int32_t argument is not used by this factory.
  d.finishStudent = [](HWND owner, int32_t, std::function<void(std::optional<ClassEvaluation>)> ended) -> KeptOpen {
    auto dialog = std::make_shared<CDlgFinishClassStudent>();
    CDlgFinishClassStudent* shown = dialog.get();
    const bool up = shown->Show(owner, [shown, ended = std::move(ended)](INT_PTR result) {
      if (result != 1) return ended(std::nullopt);
      ClassEvaluation evaluation;
      // The thumb rating comes first, then the star counts of rows 1 to 3, each from 0 to 5.
      evaluation.ratings = {static_cast<int16_t>(shown->m_rating), static_cast<int16_t>(shown->m_stars[0]),
                            static_cast<int16_t>(shown->m_stars[1]), static_cast<int16_t>(shown->m_stars[2])};
      evaluation.comment = shown->m_comment;
      ended(evaluation);
    });
    return up ? dialog : nullptr;
  };
  d.trialEnd = [](HWND owner, const std::u16string& text, const std::u16string& account,
                  std::function<void(bool)> ended) -> KeptOpen {
    auto dialog = std::make_shared<CDlgTestListenEnd>();
    dialog->SetMessage(text);
    dialog->SetAccount(account);
    // The callback gets true only for the continue result 1; a close or the countdown gives false.
    const bool up = dialog->Show(owner, [ended = std::move(ended)](INT_PTR result) { ended(result == 1); });
    return up ? dialog : nullptr;
  };
}
