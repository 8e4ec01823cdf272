// The time of day as the kit sees it: whole seconds since midnight, the date,
// and a monotonic millisecond count for waits. Tests use FakeClock.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace lex::sys {

struct Date {
  int year = 1990;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since midnight, local time (0 .. 86'399'999).
  virtual int64_t MsSinceMidnight() const = 0;
  virtual Date Today() const = 0;
  // Never goes back; only differences mean anything.
  virtual int64_t MonotonicMs() const = 0;

  int SecondsSinceMidnight() const { return static_cast<int>(MsSinceMidnight() / 1000); }
  std::string TimeText() const;  // "hh:mm:ss", 24-hour clock
  std::string DateText() const;  // "mm-dd-yyyy"
  int Weekday() const;           // 0 = Sunday .. 6 = Saturday
};

class RealClock final : public Clock {
 public:
  int64_t MsSinceMidnight() const override;
  Date Today() const override;
  int64_t MonotonicMs() const override;

 private:
  // The last second asked for and its seconds since midnight, packed as
  // (epoch second << 17 | second of day): every text asks the time for the
  // status line, and working out the local time costs more than the rest.
  mutable std::atomic<int64_t> lastSecond_{-1};
};

// A clock that only moves when told to. Advancing past midnight rolls the date.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int secondsSinceMidnight = 12 * 3600, Date date = {2026, 12, 12});
  int64_t MsSinceMidnight() const override { return msOfDay_; }
  Date Today() const override { return date_; }
  int64_t MonotonicMs() const override { return monotonicMs_; }

  void SetTime(int hours, int minutes, int seconds);
  void SetDate(Date date) { date_ = date; }
  void AdvanceMs(int64_t ms);
  void AdvanceSeconds(int64_t seconds) { AdvanceMs(seconds * 1000); }

 private:
  int64_t msOfDay_;
  Date date_;
  int64_t monotonicMs_ = 1'000'000;
};

int DaysInMonth(int year, int month);
int WeekdayOf(const Date& date);  // 0 = Sunday

}  // namespace lex::sys
