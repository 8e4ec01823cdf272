#include "wall/wall_door.h"

#include <cstdio>
#include <string>
#include <vector>

#include "wall/wall_file.h"

namespace lex::wall {

namespace {

using namespace sys::colour;

constexpr int kDefaultShown = 10, kMostShown = 50;

// Start-up cannot go on: the reason stays on the local screen and in the
// log, and nothing is written back.
[[noreturn]] void StopStartUp(DoorKit& kit, const std::string& message) {
  kit.lines.Print(message, kLightRed, true);
  kit.Log("start-up failed: " + message);
  sys::EndProgram(kit.exitRoutines, 0);
}

// Configuration line 6: the number of entries shown, or 0 when it is not one.
int ShownCount(const std::string& line) {
  // A width equal to the line's size only strips control bytes and outer blanks, truncating
  // nothing.
  std::string digits = Storable(line, line.size());
  if (digits.empty()) return kDefaultShown;
  // Only digits reach stoi, so it cannot throw: "7" gives 7, while "100" and "+5" give 0, and "00"
  // passes here but fails the range check.
  if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int count = std::stoi(digits);
  return count >= 1 && count <= kMostShown ? count : 0;
}

std::string Now(const DoorKit& kit) {
  const sys::Date today = kit.clock.Today();
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
  // Yields the 16-character stamp EntryLine keeps, the time being the first five characters of the
  // clock's text.
  return std::string(date) + " " + kit.clock.TimeText().substr(0, 5);
}

void ShowWall(DoorKit& kit, const WallFile& wall, int count) {
  ClearScreen(kit);
  DisplayLine(kit, "The wall: what callers wrote", Bell::kQuiet, 2, kYellow);
  std::vector<WallEntry> entries;
  std::string error;
  // Entries arrive oldest first, so the newest is shown last.
  if (!wall.Newest(static_cast<std::size_t>(count), entries, error)) {
    kit.Log("the wall file " + wall.path() + " cannot be read: " + error);
    DisplayLine(kit, "Sorry, the wall cannot be read just now.", Bell::kQuiet, 2, kLightRed);
    return;
  }
  if (entries.empty()) DisplayLine(kit, "Nobody has written on the wall yet.", Bell::kQuiet, 1, kLightGrey);
  // Everything here came from callers: shown as it stands.
  for (const WallEntry& entry : entries) {
    DisplayLiteral(kit, entry.name, Bell::kQuiet, 0, kLightCyan);
    DisplayLiteral(kit, "  " + entry.when, Bell::kQuiet, 1, kCyan);
    DisplayLiteral(kit, "  " + entry.text, Bell::kQuiet, 1, kWhite);
  }
  NewLines(kit, 1);
}

// Asks for the caller's line and adds it; false when nothing was written.
bool WriteOnWall(DoorKit& kit, const WallFile& wall) {
  DoorSession& s = kit.session;
  // Printable keys only: no control byte reaches the line.
  s.validKeys.clear();
  // Bytes 0x20 to 0xFF except 0x7F, so bytes above 0x7F are accepted too.
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x7F) s.validKeys.push_back(static_cast<char>(b));
  // The length argument, the one that takes kOneKey for the Y/N question, caps the answer at
  // kTextWidth.
  GetInput(kit, "Your line: ", 0, static_cast<int>(kTextWidth), kYellow);
  s.validKeys = s.allKeys;
  // A line of blanks becomes empty and is not stored.
  const std::string text = Storable(s.inputLine, kTextWidth);
  if (text.empty()) return false;
  std::string error;
  if (!wall.Append({Now(kit), s.userName, text}, error)) {
    kit.Log("the wall file " + wall.path() + " cannot be written: " + error);
    DisplayLine(kit, "Sorry, the wall cannot be written just now.", Bell::kQuiet, 1, kLightRed);
    return false;
  }
  return true;
}

}  // namespace

void RunWallDoor(DoorKit& kit) {
  DoorSession& s = kit.session;
  s.threeRowStatus = 1;
  StartDoor(kit);
  s.doorName = "LEXORIUM WALL";
  s.doorVersion = kWallVersion;

  // Lines 5 and 6 are the wall's.
  if (kit.configLines.size() < 5)
    StopStartUp(kit, "The configuration file has " + std::to_string(kit.configLines.size()) +
                         " lines; the wall needs line 5, its wall file!");
  // Reached only with at least five lines, since StopStartUp never returns; both values are copied
  // before the lines are cleared.
  const std::string path = kit.configLines[4];
  const std::string countLine = kit.configLines.size() > 5 ? kit.configLines[5] : "";
  kit.configLines.clear();
  const int count = ShownCount(countLine);
  if (count == 0)
    StopStartUp(kit, "Configuration line 6 ( " + countLine +
                         " ) must be how many entries to show, from 1 to 50, or empty for 10!");
  const WallFile wall(path);
  // Check creates a missing file, so a first run starts with an empty wall.
  if (const std::string problem = wall.Check(); !problem.empty())
    StopStartUp(kit, "The wall file ( " + path + " ) cannot be read and written: " + problem + "!");

  ShowWall(kit, wall, count);
  s.validKeys = "YyNn";
  GetInput(kit, "Write on the wall? (Y/N) ", 0, DoorKit::kOneKey, kYellow);
  s.validKeys = s.allKeys;
  // The wall is shown again only when a line was actually appended.
  if ((s.inputLine == "Y" || s.inputLine == "y") && WriteOnWall(kit, wall)) ShowWall(kit, wall, count);
  CloseDoor(kit);
}

}  // namespace lex::wall
