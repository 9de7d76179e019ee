#pragma once
// The dialogs of the end of a class: the student's rating of the class, the
// teacher's end with the one-to-one choice and rate, and the notice that a
// trial period is over, which closes by itself after a minute.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/MessageBox.h"
#include "app/skin/SkinDialog.h"

// The child ids of the edits the dialogs repaint on a change.
inline constexpr int kFinishCommentEdit = 10013;
inline constexpr int kFinishRateEdit = 2009;
inline constexpr size_t kFinishRateMaxChars = 8;
inline constexpr double kFinishRateMax = 1000000.0;

// The teacher's rate text read as money per hour: digits and at most one
// point, with a digit somewhere; empty means 0. Refused (nullopt) when
// malformed, above 1,000,000, or when the rate times 10000 (what the end
// request carries) no longer fits 32 bits.
std::optional<double> ParseCounsellingRate(std::u16string_view text);
// The leading number of a text (0 without one), as the per-minute line reads
// it while the rate is typed.
double LeadingNumber(std::u16string_view text);
// "每分钟%.2f元" of a rate per hour.
std::u16string PerMinuteText(double ratePerHour);
// The rate of the classroom's pay type for the rate field: "0" for types 0
// and 1, the time price / 10000 written plainly for type 2, else empty.
std::u16string InitialRateText(int32_t payType, int32_t timePrice);

// One row of five stars after a click on column `column` (1 to 5) that left
// the clicked star `clickedChecked`: a run of checked stars from the left.
std::array<bool, 5> StarsAfterClick(const std::array<bool, 5>& row, int column, bool clickedChecked);
// The column of the right-most checked star, 0 when none.
int StarCount(const std::array<bool, 5>& row);

class CDlgFinishClassStudent : public CSkinDialog {
 public:
  int32_t m_rating = 1;  // 1 good, 0 general, -1 bad
  std::array<int32_t, 3> m_stars{};
  std::u16string m_comment;
  CDlgFinishClassStudent() : CSkinDialog(u"DlgFinishClassStudent", WithoutSkin::kEnd) {}

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnRating(int32_t rating);
  void OnStar(int row, int column);
  void OnOk();
};

class CDlgFinishClassTeachers : public CSkinDialog {
 public:
  int32_t m_oneToOne = 0;
  double m_rate = 0;  // money per hour
  // How the classroom charges: the rate offered at first.
  int32_t m_payType = 0;
  int32_t m_timePrice = 0;
  CDlgFinishClassTeachers() : CSkinDialog(u"DlgFinishClassTeachers", WithoutSkin::kEnd) {}

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void UpdatePerMinute();
  void OnOk();
  std::u16string RateText() const;
  std::unique_ptr<IOpenMessageBox> refusal_;  // the last refusal of a rate
};

inline constexpr int kTrialCountdownStart = 60;

class CDlgTestListenEnd : public CSkinDialog {
 public:
  CDlgTestListenEnd() : CSkinDialog(u"DlgTestListenEnd", WithoutSkin::kEnd) {}
  void SetMessage(std::u16string text) { m_text = std::move(text); }
  // The account whose "do not show again" the box shows and sets (none: a
  // guest, who has no settings).
  void SetAccount(std::u16string account) { m_account = std::move(account); }
  int32_t Countdown() const { return m_countdown; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnTick();

  int32_t m_countdown = kTrialCountdownStart;
  std::u16string m_text = u"试听结束";
  std::u16string m_account;
};

// Puts these dialogs in the classroom's place for them (classroom/ClassDialogs.h).
void RegisterFinishClassDialogs();
