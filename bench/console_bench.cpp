// The local screen's write path: 1 MiB of mixed text and ANSI through
// WriteString into the kit's main window, on the grid alone (no terminal).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"

namespace {

using lex::console::Console;

constexpr size_t kMiB = 1 << 20;

// Article-like lines with colour changes, a few cursor moves, erases, tabs
// and word-wrapped paragraphs, as a displayed file with ANSI would carry.
std::string MixedText(bool withAnsi) {
  static const char* const kWords[] = {"the",   "caller", "reads", "an",   "article", "about", "modems",
                                       "and",   "boards", "late",  "at",   "night",   "while", "sysop",
                                       "chats", "with",   "a",     "door", "menu",    "page"};
  static const char* const kSequences[] = {"\x1b[1;33m", "\x1b[0;36m", "\x1b[44m", "\x1b[0m",    "\x1b[K",
                                           "\x1b[2C",    "\x1b[s",     "\x1b[u",   "\x1b[5;10H", "\x1b[A"};
  std::string text;
  text.reserve(kMiB + 256);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  while (text.size() < kMiB) {
    int column = 0;
    const int lineLength = 40 + static_cast<int>(next() % 60);  // some lines run past 80 and wrap
    while (column < lineLength) {
      if (withAnsi && next() % 6 == 0) text += kSequences[next() % std::size(kSequences)];
      if (next() % 40 == 0) text += '\t';
      const char* word = kWords[next() % std::size(kWords)];
      text += word;
      text += ' ';
      column += static_cast<int>(std::char_traits<char>::length(word)) + 1;
    }
    text += "\r\n";
  }
  text.resize(kMiB);
  return text;
}

// Splits the text into pieces of about `piece` bytes, as the output core hands it over.
std::vector<std::string_view> Pieces(const std::string& text, size_t piece) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size(); at += piece)
    pieces.emplace_back(text.data() + at, std::min(piece, text.size() - at));
  return pieces;
}

void KitWindows(Console& console, bool ansi) {
  console.DefineWindow(1, 0, 1, 1, 22, 80);
  console.DefineWindow(2, 0, 23, 1, 25, 80);
  if (ansi) {
    console.EnableAnsi(1);
    console.EnableAnsi(2);
  }
}

void Run(benchmark::State& state, bool ansiText, bool ansiWindow, bool wordWrap) {
  const std::string text = MixedText(ansiText);
  const auto pieces = Pieces(text, static_cast<size_t>(state.range(0)));
  Console console;
  KitWindows(console, ansiWindow);
  console.window(1).wordWrap = wordWrap ? 1 : 0;
  for (auto _ : state) {
    for (std::string_view piece : pieces) console.WriteString(1, piece);
    benchmark::DoNotOptimize(console.version());
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MiB/s"] = benchmark::Counter(bytes / kMiB, benchmark::Counter::kIsRate);
}

void MixedAnsi(benchmark::State& state) { Run(state, true, true, false); }
void MixedAnsiWordWrap(benchmark::State& state) { Run(state, true, true, true); }
void PlainTextAnsiWindow(benchmark::State& state) { Run(state, false, true, false); }
void PlainTextPlainWindow(benchmark::State& state) { Run(state, false, false, false); }

// Piece sizes: a typical line, and the whole MiB in one call.
BENCHMARK(MixedAnsi)->Arg(80)->Arg(kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedAnsiWordWrap)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainTextAnsiWindow)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainTextPlainWindow)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
