#include "kit/session/time_rules.h"

#include <cmath>

namespace lex {

namespace {

constexpr double kMinutesPerDay = 1440;
// The clock holds a day: an allowance of a day or more (a sysop, a board's
// "unlimited") is the most it can tell from a time already up.
constexpr double kMostMinutes = kMinutesPerDay - 1;
constexpr int kSecondsPerDay = 86'400;
constexpr float kTimeUpShown = 99;

double Wrap(double value, double period) {
  double r = std::fmod(value, period);
  return r < 0 ? r + period : r;
}

}  // namespace

float MinutesLeft(const DoorSession& s, const sys::Clock& clock) {
  int now = clock.SecondsSinceMidnight() / 60;
  // Minutes of the day alone cannot tell "ends in 1439 minutes" from "ended a
  // minute ago". The time used since the minute the allowance was counted from
  // can: once it reaches the allowance the caller's time stays used up, so a
  // door held past its end never hands the BBS a day of time. (endMinute and
  // timeAdjustment always change together, so their difference keeps that minute.)
  // That minute is a whole one: rounding takes away the single-precision
  // error of a fractional allowance, which could otherwise put it a hair
  // after now and count the whole allowance as used.
  double allowance = static_cast<double>(s.timeLimit) + s.timeAdjustment;
  double start = std::round(s.endMinute - allowance);
  double end = s.endMinute;
  if (allowance > kMostMinutes) {
    end -= allowance - kMostMinutes;
    allowance = kMostMinutes;
  }
  if (Wrap(now - start, kMinutesPerDay) >= allowance) return 0;
  return static_cast<float>(Wrap(end - now, kMinutesPerDay));
}

TimeWarning WarningDue(const DoorSession& s, float minutes) {
  if (minutes == 5 && s.lastWarning != 5) return TimeWarning::kFiveMinutes;
  if (minutes == 3 && s.lastWarning != 3) return TimeWarning::kThreeMinutes;
  if (minutes == 1 && s.lastWarning != 1) return TimeWarning::kOneMinute;
  if (minutes <= 0 && s.lastWarning != kTimeUpShown) return TimeWarning::kTimeUp;
  return TimeWarning::kNone;
}

float WarningShownMark(TimeWarning warning) {
  switch (warning) {
    case TimeWarning::kFiveMinutes:
      return 5;
    case TimeWarning::kThreeMinutes:
      return 3;
    case TimeWarning::kOneMinute:
      return 1;
    case TimeWarning::kTimeUp:
      return kTimeUpShown;
    case TimeWarning::kNone:
      break;
  }
  return 0;
}

void CreditChatTime(DoorKit& kit, int chatStartSeconds) {
  int now = kit.clock.SecondsSinceMidnight();
  if (chatStartSeconds > now) now += kSecondsPerDay;  // the chat ran over midnight
  int minutes = (now - chatStartSeconds) / 60;
  kit.session.endMinute += static_cast<float>(minutes);
  kit.session.timeAdjustment += static_cast<float>(minutes);
}

void AdjustTime(DoorKit& kit, float minutes) {
  if (-minutes > MinutesLeft(kit)) minutes = -MinutesLeft(kit);  // down to 0, never below
  kit.session.timeAdjustment += minutes;
  kit.session.endMinute += minutes;
}

void SetSessionClock(DoorKit& kit) {
  DoorSession& s = kit.session;
  s.endMinute = static_cast<float>(kit.clock.SecondsSinceMidnight() / 60) + s.timeLimit;
  s.minutesLeft = MinutesLeft(kit);
  s.timeIn = kit.clock.TimeText().substr(0, 5);
}

}  // namespace lex
