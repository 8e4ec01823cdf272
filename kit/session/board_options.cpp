/*
 * Parses the door's command line and decides where the caller's line comes from. ReadCommandLine
 * takes out the help and version flags and the DROPFILE:, LINE:, LOG:, CONSOLE: and ROWS: values.
 * It keeps every other word, after argv[0], for a command tail, and records only the first error.
 * An unknown word that looks like an option gets a message naming the nearest known word, found by
 * edit distance between stems. The caller's line is chosen from LINE:, then DOOR_COMn, then the
 * drop file, and CallerLineSource names the source with that same precedence.
 */
#include "kit/session/board_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "kit/system/ascii_text.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

// The value after `prefix` when `word` starts with it (in any case).
std::optional<std::string> Valued(std::string_view word, std::string_view prefix) {
  // A word shorter than the prefix stays whole in substr and so cannot compare equal; "line:COM2"
  // against "LINE:" gives "COM2".
  if (!sys::EqualIgnoringAsciiCase(word.substr(0, prefix.size()), prefix)) return std::nullopt;
  return std::string(word.substr(prefix.size()));
}

// The words with a value that start-up reads from the command tail, by how they begin.
constexpr std::string_view kTailValuedWords[] = {"LOCKED:", "IRQ=", "ADDR=&H"};

// A word's name without dashes, value or punctuation: "--line=x" and "LIN:" give "LINE" and "LIN".
std::string Stem(std::string_view word) {
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  // With no separator, find_first_of gives npos and substr keeps the whole word; "ADDR=&H" is cut
  // at '=' to "ADDR".
  word = word.substr(0, word.find_first_of(":=&"));
  return sys::UpperCased(word);
}

// Levenshtein distance kept in one row: diagonal carries the previous row's entry at j-1 before it
// is overwritten. "LIN" against "LINE" gives 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool HasValue(std::string_view word) { return word.find_first_of(":=") != std::string_view::npos; }

// The known word nearest to `word`, when one is near enough to be what was
// meant; a word with a value is nearer to those with one.
std::string Nearest(std::string_view word) {
  const std::string stem = Stem(word);
  // Stems of up to two letters must match exactly, three or four letters allow two edits, longer
  // stems three. Starting bestDistance one past the limit rejects anything farther, and the strict
  // < keeps the earliest known word on a tie.
  const std::size_t allowed = stem.size() <= 2 ? 0 : stem.size() <= 4 ? 2 : 3;
  std::string_view best;
  std::size_t bestDistance = allowed + 1;
  for (const char* const* known = kKnownWords; *known; ++known) {
    std::string_view name = *known;
    // Cutting after the separator makes the suggestion "LOCKED:" rather than "LOCKED:n". Example
    // "LOCK:": the stem "LOCK" is a prefix of "LOCKED", so the distance is 1, and both have a
    // value, so it stays 1.
    if (auto cut = name.find_first_of(":="); cut != std::string_view::npos) name = name.substr(0, cut + 1);
    const std::string knownStem = Stem(name);
    // A word cut short ("LOCK:") is as near as one letter off.
    std::size_t distance = knownStem.starts_with(stem)
                               ? std::min<std::size_t>(1, EditDistance(stem, knownStem))
                               : EditDistance(stem, knownStem);
    distance += HasValue(word) != HasValue(name) ? 1 : 0;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  // Empty when nothing was near enough; UnknownWord then leaves out the suggestion.
  return std::string(best);
}

bool LooksLikeAnOption(std::string_view word) { return word.starts_with('-') || HasValue(word); }

// These words are let through without complaint because start-up reads them from the tail.
bool IsTailValuedWord(std::string_view word) {
  for (std::string_view known : kTailValuedWords)
    if (sys::EqualIgnoringAsciiCase(word.substr(0, known.size()), known)) return true;
  return false;
}

std::string UnknownWord(std::string_view word) {
  std::string message = "Unknown word on the command line: " + sys::InertText(word);
  const std::string nearest = Nearest(word);
  if (!nearest.empty()) message += " (did you mean " + nearest + "?)";
  message += ". The door knows:";
  for (const char* const* known = kKnownWords; *known; ++known) message += std::string(" ") + *known;
  return message;
}

}  // namespace

// The nullptr must stay last: Nearest and UnknownWord walk the list until they reach it.
const char* const kKnownWords[] = {
    "DROPFILE:path", "LINE:value", "LOG:path", "ROWS:n", "CONSOLE:value", "LOCAL",    "DOORSYS", "DOOR32",
    "RBBS",          "WILDCAT",    "PCB121",   "PCB122", "TELNET",        "LOCKED:n", "IRQ=n",   "ADDR=&Hhhh",
    "PS2",           "NETWORK",    "-h",       "--help", "--version",     nullptr};

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  // argv[0], or "" when argc is 0, sits at index 0 so CommandTail receives the usual argc/argv
  // shape, followed by the kept words in order.
  std::vector<const char*> kept{argc > 0 ? argv[0] : ""};
  // Only the first message is kept; parsing goes on so later values are still read.
  auto fail = [&out](std::string message) {
    if (out.error.empty()) out.error = std::move(message);
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // Help and version match exactly, in case too, unlike the valued words.
    if (word == "--help" || word == "-h") {
      out.help = true;
    } else if (word == "--version") {
      out.version = true;
    } else if (auto v = Valued(word, "DROPFILE:")) {
      out.dropFile = *v;
    } else if (auto v = Valued(word, "LINE:")) {
      out.line = *v;
    } else if (auto v = Valued(word, "LOG:")) {
      out.log = *v;
    } else if (auto v = Valued(word, "CONSOLE:")) {
      out.console = *v;
    } else if (auto v = Valued(word, "ROWS:")) {
      int rows = -1;
      // The whole value must parse: "ROWS:25x" stops at x and fails, and "ROWS:" fails as invalid.
      // "ROWS:0" is accepted but leaves rows unset.
      auto [end, status] = std::from_chars(v->data(), v->data() + v->size(), rows);
      if (status != std::errc() || end != v->data() + v->size() || rows < 0 || rows > 255)
        fail("ROWS: takes the caller's screen length, a number from 0 to 255, not " + sys::InertText(word));
      else if (rows > 0)
        out.rows = rows;
    } else {
      // The first other word is the configuration file's name, whatever it holds.
      const bool configName = kept.size() == 1 && !word.starts_with('-');
      // kept.size() == 1 means no word has been kept yet, so the first non-dash word passes even
      // with a ':' in it. Unknown words are still kept in the tail after the error.
      if (!configName && LooksLikeAnOption(word) && !IsTailValuedWord(word)) fail(UnknownWord(word));
      kept.push_back(argv[i]);
    }
  }
  out.tail = sys::CommandTail(static_cast<int>(kept.size()), kept.data());
  return out;
}

std::optional<std::string> ChooseCallerLine(const std::optional<std::string>& lineOption,
                                            const std::optional<std::string>& doorCom,
                                            const std::optional<std::string>& fromDropFile) {
  // An explicit LINE: outranks DOOR_COMn, which outranks the drop file's line.
  if (lineOption) return lineOption;
  if (doorCom) return doorCom;
  return fromDropFile;
}

namespace {

// With no environment reader there is no DOOR_COM value; comPort 2 looks up "DOOR_COM2".
std::optional<std::string> DoorCom(const DoorKit& kit, int comPort) {
  if (!kit.environment) return std::nullopt;
  return kit.environment("DOOR_COM" + std::to_string(comPort));
}

}  // namespace

std::optional<std::string> CallerLineFor(const DoorKit& kit, int comPort) {
  return ChooseCallerLine(kit.lineOption, DoorCom(kit, comPort), kit.dropFileLine);
}

// The drop file's line does not count here: only LINE: or DOOR_COMn make this true.
bool CallerLineNamed(const DoorKit& kit, int comPort) {
  return kit.lineOption.has_value() || DoorCom(kit, comPort).has_value();
}

// Empty when no source gave a line.
std::string CallerLineSource(const DoorKit& kit, int comPort) {
  if (kit.lineOption) return "LINE:";
  if (DoorCom(kit, comPort)) return "DOOR_COM" + std::to_string(comPort);
  if (kit.dropFileLine) return "DOOR32.SYS";
  return {};
}

}  // namespace lex
