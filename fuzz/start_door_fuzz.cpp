// Start-up: the command line, the configuration file, the drop file it
// names and the local prompt's answers, through StartDoor; a session that
// starts is closed again, which writes its drop file back. A remote caller's
// port opens on a manual machine.
//
// Input: one byte for the drop file's name, then four sections: the command
// tail, the configuration file, the drop file and the local prompt's answers
// (one a line). The command line's first word and the configuration's first
// line are taken inside the fuzzer's own folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "kit/doorway/close_door.h"
#include "kit/doorway/start_door.h"
#include "kit/system/dos.h"

namespace lex::fuzz {
namespace {

const char* const kDropFileNames[] = {"PCBOARD.SYS", "DOOR.SYS", "CALLINFO.BBS", "DORINFO1.DEF"};

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool IsLocalWord(std::string word) {
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word == "LOCAL";
}

}  // namespace

void FuzzOne(uint8_t shape, std::string_view rest) {
  const char* dropName = kDropFileNames[shape % std::size(kDropFileNames)];
  auto sections = Sections(rest, 4);

  // The command line as the door gets it: words joined by one blank, upper-cased.
  std::vector<std::string> words = Words(sections[0]);
  if (!words.empty() && !IsLocalWord(words[0]) && !InScratch(words[0], words[0])) return;
  std::vector<const char*> argv{"DOOR"};
  for (const auto& w : words) argv.push_back(w.c_str());

  std::string config;
  if (!InScratch(sections[1], config)) return;
  WriteFile(ScratchPath("DOOR.CFG"), config);
  WriteFile(ScratchPath(dropName), sections[2]);

  FuzzKit f;
  PortRig rig(f.kit);
  f.kit.commandTail = sys::CommandTail(static_cast<int>(argv.size()), argv.data());
  std::string_view answers = sections[3];
  while (!answers.empty()) {
    std::size_t end = std::min(answers.find('\n'), answers.size());
    f.lines.answers.emplace_back(answers.substr(0, end));
    answers.remove_prefix(std::min(end + 1, answers.size()));
  }
  f.wait.onWait = [&] {
    float port = f.kit.session.commPort;
    rig.Drain(port >= 1 && port <= 16 ? static_cast<int>(port) : 1);
  };

  if (f.Ends([&] { StartDoor(f.kit); })) return;
  LEX_FUZZ_CHECK(f.Ends([&] { CloseDoor(f.kit); }));
}

}  // namespace lex::fuzz
