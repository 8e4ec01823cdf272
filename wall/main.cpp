// The one-liner wall's program: its name, help and routine, run by the kit's entry.
#include "lexorium/doorkit.h"
#include "wall/wall_door.h"

namespace {

// Help text; the configuration layout it describes, 1 to 50 entries and 10 when empty, is the one
// RunWallDoor and ShownCount enforce.
constexpr const char* kHelp =
    "Usage: lexorium-wall CONFIG [OPTION]...\n"
    "The Lexorium wall, a one-liner door for BBSes, run by the board for one caller.\n"
    "\n"
    "CONFIG is the door's configuration file (line 1: the drop file; 2: the board's\n"
    "name; 3, 4: the sysop's first and last name; 5: the wall file; 6: how many\n"
    "entries to show, 1 to 50, empty for 10).\n"
    "\n"
    "The options, the environment and the exit code are those of lexorium(1).\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "See lexorium-wall(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // The door's name, version, help and routine go to the kit's RunDoor, whose result becomes the
  // process exit code.
  return lex::RunDoor(argc, argv, {"lexorium-wall", lex::wall::kWallVersion, kHelp, lex::wall::RunWallDoor});
}
