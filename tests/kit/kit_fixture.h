// A door kit built from fakes: fake clock, headless console, scripted sysop
// keys, recorded start-up lines, and a wait that moves the fake clock instead
// of sleeping. Scripted events run when the fake clock reaches their time.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/console/console.h"
#include "kit/console/local_io.h"
#include "kit/doorway/close_door.h"
#include "kit/input/input.h"
#include "kit/session/door_kit.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"
#include "kit/system/program.h"
#include "tests/kit/fake_host.h"

namespace lex::testing {

// Each wait advances the fake clock by the time asked for (at most stepMs),
// then runs whatever the test scheduled up to the new time.
class FakeWait final : public sys::EventWait {
 public:
  explicit FakeWait(sys::FakeClock& clock) : clock_(clock) {}
  void WaitForEvent(int64_t maxMs) override {
    if (++waits > waitLimit) throw std::runtime_error("FakeWait: the code under test never stopped waiting");
    int64_t step = std::max<int64_t>(1, std::min<int64_t>(maxMs, stepMs));
    clock_.AdvanceMs(step);
    totalWaitedMs += step;
    RunDue();
    if (onWait) onWait();
  }
  // Runs `action` once the fake clock's monotonic time has moved `afterMs` on from now.
  void At(int64_t afterMs, std::function<void()> action) {
    events_.emplace(clock_.MonotonicMs() + afterMs, std::move(action));
  }
  void RunDue() {
    while (!events_.empty() && events_.begin()->first <= clock_.MonotonicMs()) {
      auto action = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      action();
    }
  }
  std::function<void()> onWait;
  int64_t stepMs = 50;
  int64_t waits = 0;
  int64_t waitLimit = 50'000'000;
  int64_t totalWaitedMs = 0;

 private:
  sys::FakeClock& clock_;
  std::multimap<int64_t, std::function<void()>> events_;
};

// The session log's events, kept for a test to read.
struct RecordedLog final : sys::SessionLog {
  std::vector<std::string> events;
  void Write(std::string_view event) override { events.emplace_back(event); }
};

// Everything a kit routine needs, made of fakes. The windows are defined as
// the door defines them (main rows 1-22, status rows 23-25, both with ANSI).
struct KitFixture {
  struct Returned {};  // body() came back: Ends reports no end
  sys::FakeClock clock{12 * 3600};
  console::Console console;
  console::ScriptedKeyboard keyboard;
  console::RecordedLines lines;
  FakeWait wait{clock};
  sys::ExitRoutines exitRoutines;
  FakeHost host;
  DoorKit kit{clock, console, keyboard, lines, wait, exitRoutines};

  KitFixture() {
    kit.host = &host;
    console.DefineWindow(1, 0, 1, 1, 22, 80);
    console.EnableAnsi(1);
    console.DefineWindow(2, 0, 23, 1, 25, 80);
    console.EnableAnsi(2);
    console.currentWindow = 1;
    auto& s = kit.session;
    s.threeRowStatus = 1;
    s.baudRate = 1;
    s.inputColour = 11;
    s.keyboardTimeout = 300;
    for (int b = 1; b <= 255; ++b) s.allKeys.push_back(static_cast<char>(b));
    s.validKeys = s.allKeys;
    s.fileNotFoundText = "File not found - Please report to sysop!";
    s.currentForeground = 7;
    s.userName = "JOHN DOE";
    s.firstName = "JOHN";
    s.sysopFirstName = "Sam";
    s.sysopLastName = "Sysop";
    s.sysopName = "Sam Sysop";
    s.bbsName = "The Test Board";
    s.timeLimit = 60;
    s.endMinute = static_cast<float>(clock.SecondsSinceMidnight() / 60 + 60);
    s.minutesLeft = 60;
    s.timeIn = clock.TimeText().substr(0, 5);
    s.doorName = "LEXORIUM";
    s.doorVersion = "1.0";
    s.dropFileKind = DropFileKind::kLocal;
    s.nodeNumber = 1;
    InstallInput(kit);
  }

  // Runs `body` as the door runs its session; returns true when it ended the
  // program (the session's end closed the door, or start-up gave up).
  // Returning from `body` is not an end here.
  bool Ends(const std::function<void()>& body) {
    try {
      RunSession(kit, [&] {
        body();
        throw Returned{};
      });
    } catch (const sys::ProgramEnd&) {
      return true;
    } catch (const Returned&) {
    }
    return false;
  }

  std::string Row(int row1) const { return console.RowText(row1 - 1); }
  // All rows of the main window (1..22), trailing blanks removed, joined by '\n'.
  std::string MainText() const {
    std::string out;
    for (int r = 1; r <= 22; ++r) {
      std::string row = Row(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row;
      out += '\n';
    }
    return out;
  }
};

}  // namespace lex::testing
