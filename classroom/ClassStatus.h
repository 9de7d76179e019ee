#pragma once
// The class-status rules of the classroom window as plain functions of the
// classroom state: the class-time text, the room title and price, the status
// tips, the start and end checks of the class-state button, the hand-up
// button's balance check and the network picture. The window only puts
// their results into its controls, so every rule can be checked alone.
#include <cstdint>
#include <optional>
#include <string>

class CClassroomState;

// "0分钟" below one minute; otherwise the days and the hours when there are
// any, then always the minutes: 60 gives "1小时0分钟", 1441 "1天1分钟".
std::u16string ClassDurationText(int64_t minutes);

// Whole minutes of class at the local tick `nowTickMs`: the seconds since
// the tick stored with the last server time, plus that server time, minus
// the real start. The times are taken by their low 32 bits and the tick
// difference is unsigned, so a tick count that wrapped still counts forward.
int64_t ClassElapsedMinutes(uint64_t nowTickMs, uint64_t serverTimeTickMs, int64_t serverTime, int64_t realStartTime);

// The class-time line for a status: "已经上课：" and the duration in class,
// "已下课", "正在进行一对一辅导", "课前准备中" for the other statuses up to
// 4; empty above 4 (the text is left as it is).
std::u16string ClassTimeText(int32_t status, int64_t elapsedMinutes);

// The price by pay type: "免费", "%.2f元/%s" per lesson, "%.2f元/小时" per
// hour, empty for unknown types. The quotient is single precision, as the
// price has always been shown.
std::u16string PriceText(int32_t payType, int32_t price, int32_t timePrice, const std::u16string& unitName);

// "上课时间：%s 至 %s     费率：%s" with the planned times as local
// date-times (empty for 0).
std::u16string RoomStateText(const CClassroomState& state);

// The counselling rate shown after a class that ends with counselling.
std::u16string CounsellingFeeText(double counsellingPrice);

// Program title, course, the login name in test mode, period, joined by
// " - "; an empty course or period is left out with its dash.
std::u16string RoomTitleText(const std::u16string& programTitle, const std::u16string& course,
                             const std::u16string& period, bool testMode, const std::u16string& loginName);

// Whether tip `code` is shown to a user of `role`: 7, 8, 11 and 12 to
// everybody, the others to students only.
bool StatusTipShownTo(int code, int32_t role);

// The text of status tip `code`; empty when the tip is not shown.
std::u16string StatusTipText(int code, const CClassroomState& state);

// Whether a tip meant for the paying listeners reaches the local user.
bool StatusTipToAllReaches(const CClassroomState& state, int32_t ownRole, int32_t ownMediaState);

// The class-state button's own check before it asks the server. Start
// (status 1): the planned start minus the stored server time; end: the
// planned end. When that is at least the margin the whole minutes left are
// returned and nothing may be sent.
std::optional<int64_t> ClassStateRefusal(bool start, const CClassroomState& state);
std::u16string ClassStateRefusalText(bool start, int64_t minutes);

// True when the balance pays for less than ten minutes of counselling.
// Both the balance and the counselling price (per hour) are in
// ten-thousandths of a yuan.
bool CounsellingBalanceShort(int64_t moneyBalance, double counsellingPrice);

// The picture of network quality `q` (0-4): its resource name and its file
// under the skin folder.
std::u16string NetworkStateResourceName(int q);
std::u16string NetworkStateImageFile(int q);

// Whether a shared address is a web page: "http://" or "https://" (any
// case) followed by a host.
bool IsWebAddress(const std::u16string& address);
