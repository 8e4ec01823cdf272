/*
 * Runs the article reader door from start to close. It opens the session and copies ten article
 * file names and titles out of the configuration lines, ending the program if there are too few
 * lines. It then shows a title screen and loops on a menu until the caller answers X. A number
 * opens that article page by page; any other answer shows the not-found text. After the loop, it
 * shows a closing screen and closes the door.
 */
#include "door/article_door.h"

#include <array>
#include <string>

#include "kit/doorway/close_door.h"
#include "kit/doorway/start_door.h"
#include "kit/input/input.h"
#include "kit/output/decorated.h"
#include "kit/output/display_file.h"
#include "kit/output/door_command.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"
#include "kit/system/program.h"

namespace lex {

namespace {

using namespace sys::colour;

constexpr int kArticles = 10;
// The four kit lines, one reserved line, then two lines per article: 5 + 2 × 10 = 25, so it must
// change whenever kArticles does.
constexpr std::size_t kConfigLinesNeeded = 25;

struct Article {
  std::string fileName;
  std::string title;
};

const char* const kCreditLines[2] = {
    "An article reader for the boards that still answer",
    "Written for Linux, one caller at a time",
};

// Each CentreNext gets the same text that the following DisplayLine shows, so the two strings must
// change together.
void TitleScreen(DoorKit& kit) {
  ClearScreen(kit);
  NewLines(kit, 5);
  CentreNext(kit, "Lexorium");
  DisplayLine(kit, "Lexorium", Bell::kQuiet, 0, kLightCyan);
  NewLines(kit, 2);
  CentreNext(kit, "Version 1.0");
  DisplayLine(kit, "Version 1.0", Bell::kQuiet, 0, kYellow);
  NewLines(kit, 2);
  CentreNext(kit, kCreditLines[0]);
  DisplayLine(kit, kCreditLines[0], Bell::kQuiet, 0, kWhite);
  NewLines(kit, 2);
  CentreNext(kit, kCreditLines[1]);
  DisplayLine(kit, kCreditLines[1], Bell::kQuiet, 1, kLightRed);
  NewLines(kit, 1);
  Pause(kit, 4);
}

// One more leading space below 10 keeps the dashes in one column: 7 gives ten spaces then "7 - ",
// and 10 gives nine spaces then "10 - ".
std::string ItemPrefix(int number) {
  return number < 10 ? "          " + std::to_string(number) + " - "
                     : "         " + std::to_string(number) + " - ";
}

void ShowMenu(DoorKit& kit, const std::array<Article, kArticles>& articles) {
  ClearScreen(kit);
  kit.session.validKeys = "1234567890XxYyNnCc";
  NewLines(kit, 3);
  DisplayLine(kit, "          Please Pick An Article From The List Below!", Bell::kQuiet, 0, kCyan);
  NewLines(kit, 2);
  for (int k = 1; k <= kArticles; ++k) {
    DisplayDecorated(kit, ItemPrefix(k) + articles[k - 1].title, kLightGrey, 0);
    // The last item gets an extra blank line before the X entry.
    NewLines(kit, k < kArticles ? 1 : 2);
  }
  DisplayLine(kit, "          X - ", Bell::kQuiet, 0, kLightRed);
  DisplayLine(kit, "To EXIT to the BBS!", Bell::kQuiet, 0, kLightGreen);
  NewLines(kit, 2);
}

}  // namespace

void RunArticleDoor(DoorKit& kit) {
  DoorSession& s = kit.session;
  s.threeRowStatus = 1;
  StartDoor(kit);
  s.doorName = "LEXORIUM";
  s.doorVersion = "1.0";

  // Lines 5 to 25: one reserved line, then file name and title of each article.
  // Like every start-up failure, the message is a plain line that stays
  // readable after the door has ended.
  if (kit.configLines.size() < kConfigLinesNeeded) {
    kit.lines.Print("The configuration file has " + std::to_string(kit.configLines.size()) +
                        " lines; the door needs 25 (4 for the kit, 1 reserved, 20 for ten articles)!",
                    12, true);
    // Ends with exit code 0 before the loop below could index configuration lines that are
    // missing.
    sys::EndProgram(kit.exitRoutines, 0);
  }
  std::array<Article, kArticles> articles;
  for (int k = 1; k <= kArticles; ++k) {
    articles[k - 1].fileName = kit.configLines[3 + 2 * k];
    articles[k - 1].title = kit.configLines[4 + 2 * k];
  }
  kit.configLines.clear();

  TitleScreen(kit);

  for (;;) {
    ShowMenu(kit, articles);
    GetInput(kit, "         Please enter the number of your choice here > ", 0, 2, kRed);
    const std::string answer = s.inputLine;
    // Only X or x leaves the loop; an empty answer just redraws the menu.
    if (answer == "X" || answer == "x") break;
    if (answer.empty()) continue;
    // Only configured article numbers name a file: the caller's answer never
    // chooses which file the door opens.
    int number = 0;
    // "10" matches only k = 10, while "0", "Y" or "11" leave number at 0 and fall to the not-found
    // branch.
    for (int k = 1; k <= kArticles; ++k)
      if (answer == std::to_string(k)) number = k;
    // A configured slot with no file name is ignored silently, with no not-found message.
    if (number != 0 && articles[number - 1].fileName.empty()) continue;
    ClearScreen(kit);
    if (number != 0) {
      ShowFile(kit, articles[number - 1].fileName, FileVariant::kAsNamed, Paging::kPaged,
               AtEnd::kPressAnyKey);
    } else {
      DisplayLine(kit, s.fileNotFoundText, Bell::kRing, 1, kLightRed);
      s.commandName = "PRES";
      DoorCommand(kit);
    }
  }

  ClearScreen(kit);
  ShowFile(kit, "LEXOR", FileVariant::kGraphicsIfAnsi, Paging::kContinuous, AtEnd::kPressAnyKey);
  ClearScreen(kit);
  NewLines(kit, 19);
  CloseDoor(kit);
}

}  // namespace lex
