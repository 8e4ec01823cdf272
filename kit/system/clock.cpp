/*
 * Derives text and the weekday from any Clock's virtual time and date. The real clock reads the
 * system's realtime and monotonic clocks and caches the last local-time conversion in one atomic.
 * The fake clock moves only through its setters and AdvanceMs, which rolls the date forward with
 * DaysInMonth.
 */
#include "kit/system/clock.h"

#include <cstdio>
#include <ctime>

namespace lex::sys {

namespace {
constexpr int64_t kMsPerDay = 86'400'000;
}

std::string Clock::TimeText() const {
  int s = SecondsSinceMidnight();
  char buf[16];
  // For s = 45296 this prints "12:34:56": 45296 / 3600 = 12, 45296 / 60 = 754 and 754 % 60 = 34,
  // and 45296 % 60 = 56.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

std::string Clock::DateText() const {
  Date d = Today();
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.month, d.day, d.year);
  return buf;
}

int Clock::Weekday() const { return WeekdayOf(Today()); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return days[(month - 1) % 12];
}

int WeekdayOf(const Date& date) {
  // Sakamoto's method.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = date.year - (date.month < 3 ? 1 : 0);
  return (y + y / 4 - y / 100 + y / 400 + t[(date.month - 1) % 12] + date.day) % 7;
}

int64_t RealClock::MsSinceMidnight() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  constexpr int kDayBits = 17;  // 86'400 seconds fit
  const int64_t last = lastSecond_.load(std::memory_order_relaxed);
  int64_t secondOfDay;
  // A hit needs the same epoch second, and the initial -1 never matches. Both halves live in one
  // 64-bit atomic, so a reader never pairs one second with another second's time of day.
  if (last >= 0 && (last >> kDayBits) == ts.tv_sec) {
    secondOfDay = last & ((int64_t{1} << kDayBits) - 1);
  } else {
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    lastSecond_.store(int64_t{ts.tv_sec} << kDayBits | secondOfDay, std::memory_order_relaxed);
  }
  return secondOfDay * 1000 + ts.tv_nsec / 1'000'000;
}

Date RealClock::Today() const {
  time_t secs = time(nullptr);
  tm local{};
  localtime_r(&secs, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int64_t RealClock::MonotonicMs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * int64_t{1000} + ts.tv_nsec / 1'000'000;
}

FakeClock::FakeClock(int secondsSinceMidnight, Date date)
    : msOfDay_(int64_t{secondsSinceMidnight} * 1000), date_(date) {}

void FakeClock::SetTime(int hours, int minutes, int seconds) {
  msOfDay_ = (int64_t{hours} * 3600 + minutes * 60 + seconds) * 1000;
}

void FakeClock::AdvanceMs(int64_t ms) {
  monotonicMs_ += ms;
  msOfDay_ += ms;
  // This is a loop, so an advance over several midnights rolls the date once per day. From 23:00,
  // two hours gives 90,000,000 ms, which becomes 3,600,000 and the next day.
  while (msOfDay_ >= kMsPerDay) {
    msOfDay_ -= kMsPerDay;
    if (++date_.day > DaysInMonth(date_.year, date_.month)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
}

}  // namespace lex::sys
