// What the kit needs of the sysop's side beyond the grid: keys, and the plain
// coloured lines used before the windows exist (start-up messages, the local
// prompt). kit/console/terminal implements both for a real terminal and for
// headless runs; tests use the scripted versions below.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace lex::console {

// A local key is one byte, or 0 followed by a PC scan code (named in
// kit/system/pc_vocabulary.h; sys::ScanKey builds one).
class LocalKeyboard {
 public:
  virtual ~LocalKeyboard() = default;
  // The next key, or "" when none is waiting. Never blocks.
  virtual std::string ReadKey() = 0;
};

class PlainLines {
 public:
  virtual ~PlainLines() = default;
  // Text in a PC colour (0..15) on the local screen outside the windows.
  virtual void Print(std::string_view text, int colour, bool lineEnd) = 0;
  // One typed line, without its line end. "" at end of input.
  virtual std::string ReadLine() = 0;
};

class ScriptedKeyboard final : public LocalKeyboard {
 public:
  void Push(std::string key) { keys_.push_back(std::move(key)); }
  void PushText(std::string_view text) {
    for (char c : text) keys_.push_back(std::string(1, c));
  }
  std::string ReadKey() override {
    if (keys_.empty()) return {};
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<std::string> keys_;
};

class RecordedLines final : public PlainLines {
 public:
  struct Line {
    std::string text;
    int colour;
    bool lineEnd;
  };
  std::vector<Line> printed;
  std::deque<std::string> answers;

  void Print(std::string_view text, int colour, bool lineEnd) override {
    printed.push_back({std::string(text), colour, lineEnd});
  }
  std::string ReadLine() override {
    if (answers.empty()) return {};
    std::string a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
};

}  // namespace lex::console
