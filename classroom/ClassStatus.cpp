/*
 * Turns the classroom state and plain numbers into the window's texts and yes/no rules. Each
 * function reads only its arguments and changes nothing, so they may be called in any order. Texts
 * are built in UTF-8 through one printf-style helper and handed back as UTF-16. Money comes in
 * ten-thousandths of a yuan and times in seconds, and each function converts them to yuan or
 * minutes itself.
 */
#include "classroom/ClassStatus.h"

#include <cstdarg>
#include <cstdio>

#include "app/TextHelpers.h"
#include "classroom/CClassroomState.h"
#include "platform/Text.h"

namespace {

std::u16string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a 512-byte UTF-8 buffer and converts the result; a formatting error gives an empty
// text.
std::u16string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text would have had, so a longer text is cut to the 511
  // bytes that fit before the terminator.
  return platform::utf8_to_utf16(std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
}

std::string Utf8(const std::u16string& text) { return platform::utf16_to_utf8(text); }

}  // namespace

std::u16string ClassDurationText(int64_t minutes) {
  if (minutes < 1) return u"0分钟";
  std::u16string text;
  // With 1440 minutes a day, 1500 minutes give 1 day, (1500 % 1440) / 60 = 1 hour and 1500 % 60 =
  // 0 minutes, which is "1天1小时0分钟".
  const int64_t days = minutes / 1440;
  const int64_t hours = minutes % 1440 / 60;
  if (days > 0) text += Format("%lld天", static_cast<long long>(days));
  if (hours > 0) text += Format("%lld小时", static_cast<long long>(hours));
  return text + Format("%lld分钟", static_cast<long long>(minutes % 60));
}

int64_t ClassElapsedMinutes(uint64_t nowTickMs, uint64_t serverTimeTickMs, int64_t serverTime, int64_t realStartTime) {
  // Unsigned 32-bit subtraction: a stored tick of 4294966796 and a current low tick of 500 give
  // 1000 ms, as if the counter had not wrapped.
  const uint32_t ticks = static_cast<uint32_t>(nowTickMs) - static_cast<uint32_t>(serverTimeTickMs);
  const uint32_t seconds = ticks / 1000u + static_cast<uint32_t>(serverTime) - static_cast<uint32_t>(realStartTime);
  // Read back as signed, so a real start after the server time gives negative minutes. For
  // example, 3000 ms of ticks, server time 1000 and start 880 give 3 + 120 = 123 s, which is 2
  // minutes.
  return static_cast<int32_t>(seconds) / 60;
}

std::u16string ClassTimeText(int32_t status, int64_t elapsedMinutes) {
  switch (status) {
    case kStatusInClass:
      return u"已经上课：" + ClassDurationText(elapsedMinutes);
    case kStatusEnded:
      return u"已下课";
    case kStatusCounselling:
      return u"正在进行一对一辅导";
    default:
      // Any other status not above kStatusCounselling counts as before the class.
      return status <= kStatusCounselling ? u"课前准备中" : u"";
  }
}

std::u16string PriceText(int32_t payType, int32_t price, int32_t timePrice, const std::u16string& unitName) {
  switch (payType) {
    case 0:
      return u"免费";
    case 1: {
      // A price of 123400 becomes 12.34 yuan.
      const float yuan = static_cast<float>(price) / 10000.0f;
      return Format("%.2f元/%s", static_cast<double>(yuan), Utf8(unitName).c_str());
    }
    case 2: {
      const float yuan = static_cast<float>(timePrice) / 10000.0f;
      return Format("%.2f%s", static_cast<double>(yuan), "元/小时");
    }
    default:
      return {};
  }
}

std::u16string RoomStateText(const CClassroomState& s) {
  const std::u16string price = PriceText(s.pay_type, s.price, s.time_price, platform::utf8_to_utf16(s.price_unitname));
  return Format("上课时间：%s 至 %s     费率：%s", FormatDateTime(s.plan_start_time, false).c_str(),
                FormatDateTime(s.plan_end_time, false).c_str(), Utf8(price).c_str());
}

std::u16string CounsellingFeeText(double counsellingPrice) {
  const double perHour = counsellingPrice / 10000.0;
  return Format("课后辅导收费为：%.2f元/小时，%.2f元/分钟", perHour, perHour / 60.0);
}

std::u16string RoomTitleText(const std::u16string& programTitle, const std::u16string& course,
                             const std::u16string& period, bool testMode, const std::u16string& loginName) {
  // a classroom without a course or a period names what it has, with no
  // empty piece between dashes
  std::u16string shownCourse = course;
  if (testMode) shownCourse += u"(" + loginName + u")";
  std::u16string title = programTitle;
  // In test mode the course piece is never empty, since it holds at least the parenthesised login
  // name.
  if (!shownCourse.empty()) title += u" - " + shownCourse;
  if (!period.empty()) title += u" - " + period;
  return title;
}

bool StatusTipShownTo(int code, int32_t role) {
  // These are the lock, unlock, feedback-statistics and hands-up tips.
  if (code == 7 || code == 8 || code == 11 || code == 12) return true;
  return role == kRoleStudent;
}

namespace {

std::u16string StatisticsText(const CClassroomState& s) {
  // counted as the feedback came: a class of thousands is not walked per answer
  const auto& p = s.participants;
  const int students = static_cast<int>(p.RoleCount(kRoleStudent));
  const int understood = static_cast<int>(p.StudentsWhoUnderstood());
  const int lost = static_cast<int>(p.StudentsWhoDidNot());
  // An empty classroom has nobody who did not understand: 0%, not a
  // division by zero.
  const double rate = students > 0 ? lost * 100.0 / students : 0.0;
  return Format("学生人数:%d人,听懂:%d人,没听懂:%d人,非听懂率:%.2f%%", students, understood, lost, rate);
}

}  // namespace

std::u16string StatusTipText(int code, const CClassroomState& s) {
  // Tips 0 and 1 speak of billing when the class is in counselling, and of speaking otherwise.
  const bool counselling = s.classroom_status == kStatusCounselling;
  switch (code) {
    case 0:
      return counselling ? u"辅导计费开始，您可以发言了。" : u"老师给您递了麦，您现在可以发言。";
    case 1:
      return counselling ? u"老师对您的辅导已结束。" : u"发言结束，请认真听课。";
    case 2:
      return u"您获得画笔操控权，可以在右侧面板上笔划。";
    case 3:
      return u"您获得教室控制权，可以打开文档并在右侧面板上笔划。";
    case 4:
      return u"操作权限被收回，请认真听课。";
    case 5:
      return u"您被老师禁言，不能发送文字信息。";
    case 6:
      return u"您已解除禁言，可以发送文字信息。";
    case 7:
      return u"教室有违规操作，已经被管理员锁定。";
    case 8:
      return u"教室已经解锁，可以正常授课。";
    case 9:
      return u"老师离开教室，扣费停止。";
    case 10:
      return u"老师进入教室，继续扣费。";
    case 11:
      return StatisticsText(s);
    case 12: {
      const size_t hands = s.participants.HandsUp();
      // No hands up gives an empty text, so the tip is not shown.
      if (hands == 0) return {};
      return Format("有%zu个学生举手，您可以右键列表中举手学生做出响应。", hands);
    }
    default:
      return {};
  }
}

bool StatusTipToAllReaches(const CClassroomState& s, int32_t ownRole, int32_t ownMediaState) {
  // Only students are reached: in class only when billed per hour (pay type 2), in counselling
  // only while they speak.
  if (ownRole != kRoleStudent) return false;
  if (s.classroom_status == kStatusInClass) return s.pay_type == 2;
  if (s.classroom_status == kStatusCounselling) return ownMediaState == kMediaSpeaking;
  return false;
}

std::optional<int64_t> ClassStateRefusal(bool start, const CClassroomState& s) {
  // Seconds left until the planned start or end. With start 1000, server time 400 and margin 300,
  // 600 s are left, at least the margin, so 10 minutes are returned and the request is refused.
  // Under the margin nothing is returned and the button may ask.
  const int64_t remaining = (start ? s.plan_start_time : s.plan_end_time) - s.server_time;
  const int64_t margin = start ? s.start_class_error_seconds : s.end_class_error_seconds;
  if (remaining >= margin) return remaining / 60;
  return std::nullopt;
}

std::u16string ClassStateRefusalText(bool start, int64_t minutes) {
  // The minutes are truncated to int for the %d.
  return Format(start ? "离上课时间还有:%d分钟,现在不能上课。" : "离下课时间还有:%d分钟,现在不能下课。",
                static_cast<int>(minutes));
}

bool CounsellingBalanceShort(int64_t moneyBalance, double counsellingPrice) {
  // The per-hour price times 10/60 is the cost of ten minutes: 600000 an hour makes 100000, so a
  // balance of 99999 is short.
  return static_cast<double>(moneyBalance) < counsellingPrice * 10.0 / 60.0;
}

std::u16string NetworkStateResourceName(int q) { return Format("dlgclassroom_button_networkstate%d", q); }

std::u16string NetworkStateImageFile(int q) { return Format("ClassRoom/networkstate%d.png", q); }

bool IsWebAddress(const std::u16string& address) {
  for (const std::u16string scheme : {u"http://", u"https://"}) {
    if (address.size() <= scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i) {
      char16_t c = address[i];
      // Only the address is lowered, so the schemes must stay lower case.
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      same = c == scheme[i];
    }
    if (same) return true;
  }
  return false;
}
