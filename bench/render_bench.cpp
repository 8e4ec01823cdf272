// The local screen as the sysop sees it: 1 MiB of mixed text and ANSI written
// into the kit's windows through Console::WriteString, the grid rendered into
// terminal bytes after every burst. Reports MiB/s of caller text and how many
// bytes the terminal is sent per MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kit/console/console.h"
#include "kit/console/terminal/renderer.h"

namespace {

using lex::console::Console;
using lex::console::Renderer;

constexpr size_t kInputBytes = size_t{1} << 20;

// A board's screens: box drawing and shading in colour, plain prose, colour
// switches mid-line, a status-line update now and then.
std::string BoardText() {
  static const char* const kPieces[] = {
      "\x1b[1;34m\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb\x1b[0m ",
      "Welcome back to the board, ",
      "\x1b[1;33mcaller\x1b[0m! ",
      "Today's articles cover modems, door games and ",
      "\x1b[0;32m\xb0\xb1\xb2\xdb\xdb\xb2\xb1\xb0\x1b[0m ",
      "the history of FidoNet. ",
      "\x1b[41;37m NEW \x1b[0m ",
      "\x1b[K",
      "\x1b[3C",
      "Press any key to continue... ",
  };
  std::string text;
  text.reserve(kInputBytes + 128);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  size_t lineBytes = 0;
  while (text.size() < kInputBytes) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const char* piece = kPieces[state % std::size(kPieces)];
    text += piece;
    lineBytes += std::char_traits<char>::length(piece);
    if (lineBytes > 70 + state % 40) {
      text += "\r\n";
      lineBytes = 0;
    }
  }
  text.resize(kInputBytes);
  return text;
}

void DefineKitWindows(Console& console) {
  console.DefineWindow(1, 0, 1, 1, 22, 80);
  console.EnableAnsi(1);
  console.DefineWindow(2, 0, 23, 1, 25, 80);
  console.EnableAnsi(2);
}

// Renders after every `burst` bytes, as the door does before each wait.
void BM_WriteAndRender(benchmark::State& state) {
  static const std::string text = BoardText();
  const size_t burst = static_cast<size_t>(state.range(0));
  size_t sent = 0, frames = 0;
  for (auto _ : state) {
    Console console;
    DefineKitWindows(console);
    Renderer renderer;
    for (size_t at = 0; at < text.size(); at += burst) {
      console.WriteString(1, std::string_view(text).substr(at, burst));
      if (at % (64 * burst) == 0) console.WriteString(2, "\x1b[24;1H\x1b[0;30;47m Tessellonix 4.0B ");
      const std::string frame = renderer.Render(console);
      sent += frame.size();
      ++frames;
      benchmark::DoNotOptimize(frame.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["sent_per_MiB"] =
      benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WriteAndRender)->Arg(80)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
