#include "kit/input/time_account.h"

#include <cmath>

#include "kit/output/output.h"
#include "kit/session/close_door.h"

namespace lex {

namespace {

constexpr double kMinutesPerDay = 1440;
constexpr int kSecondsPerDay = 86'400;
constexpr float kTimeUpShown = 99;

double Wrap(double value, double period) {
  double r = std::fmod(value, period);
  return r < 0 ? r + period : r;
}

void Warn(DoorKit& kit, const char* text, float minutes) {
  kit.session.skipTimeCheck = "N";  // the warning's own line must not check the time again
  NewLines(kit, 1);
  DisplayLine(kit, text, 1, 1, 12);
  kit.session.lastWarning = minutes;
}

}  // namespace

float MinutesLeft(DoorKit& kit) {
  const DoorSession& s = kit.session;
  int now = kit.clock.SecondsSinceMidnight() / 60;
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
  if (Wrap(now - start, kMinutesPerDay) >= allowance) return 0;
  return static_cast<float>(Wrap(s.endMinute - now, kMinutesPerDay));
}

void TimeWarnings(DoorKit& kit, float minutes) {
  DoorSession& s = kit.session;
  if (minutes == 5 && s.lastWarning != 5) {
    Warn(kit, "You have 5 minutes remaining.", 5);
  } else if (minutes == 3 && s.lastWarning != 3) {
    Warn(kit, "You have 3 minutes remaining.", 3);
  } else if (minutes == 1 && s.lastWarning != 1) {
    Warn(kit, "You have 1 minute remaining.", 1);
  } else if (minutes <= 0 && s.lastWarning != kTimeUpShown) {
    NewLines(kit, 2);
    s.skipTimeCheck = "N";
    s.lastWarning = kTimeUpShown;
    DisplayLine(kit, "Sorry, but your time is up!", 1, 1, 12);
    kit.EndSession(SessionEnd::kTimeUp);
    CloseDoor(kit);
  }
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

}  // namespace lex
