// The kit of fakes with what the output tests look at: cell attributes of the
// main window, rows with trailing blanks removed, and prompts answered by the
// sysop's keyboard while line input waits.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/kit/kit_fixture.h"

namespace lex::testing {

struct OutputFixture : KitFixture {
  OutputFixture() {
    console.onBeep = [this] { ++localBeeps; };
    wait.onWait = [this] {
      if (everyWait) everyWait();
      if (answerWait) answerWait();
    };
  }

  int Attr(int row, int column) const {
    return console.grid()[(row - 1) * console::kColumns + column - 1].attr;
  }
  // The attributes of `count` cells from (row, column).
  std::vector<int> Attrs(int row, int column, int count) const {
    std::vector<int> out;
    for (int c = column; c < column + count; ++c) out.push_back(Attr(row, c));
    return out;
  }
  static std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string TrimmedRow(int row) const { return Trimmed(Row(row)); }
  int CursorRow() const {
    int row = 0, column = 0;
    console.GetCursor(1, row, column);
    return row;
  }
  int CursorColumn() const {
    int row = 0, column = 0;
    console.GetCursor(1, row, column);
    return column;
  }

  // What the screen showed while line input waited for an answer.
  struct Prompted {
    std::string row;       // the cursor's row: the prompt
    std::string rowAbove;  // the row above it
    bool operator==(const Prompted&) const = default;
  };
  std::vector<Prompted> prompted;
  std::deque<std::string> answers;  // keys the sysop types, one per wait for input

  // Each time input waits with no key pending, note the screen and type the next answer.
  void AnswerPrompts(std::vector<std::string> keys) {
    answers.assign(keys.begin(), keys.end());
    answerWait = [this] {
      if (!keyboard.empty()) return;
      int row = CursorRow();
      prompted.push_back({TrimmedRow(row), row > 1 ? TrimmedRow(row - 1) : ""});
      if (answers.empty()) throw std::runtime_error("input waited with no answer left");
      keyboard.Push(answers.front());
      answers.pop_front();
    };
  }

  int localBeeps = 0;
  std::function<void()> everyWait;   // runs first on every wait (a remote test moves its machine there)
  std::function<void()> answerWait;  // set by AnswerPrompts
};

// The prompts as the screen shows them (their colour codes taken out).
inline const std::string kMoreRow = "More [Y]es, [N]o, [C]ontinous?";
inline const std::string kPressRow = "                         Press [ANY KEY] to continue:";

}  // namespace lex::testing
