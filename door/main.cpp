// The article door's program: its name, help and routine, run by the kit's entry.
#include "door/article_door.h"
#include "kit/doorway/door_entry.h"

namespace {

constexpr const char* kHelp =
    "Usage: lexorium CONFIG [OPTION]...\n"
    "Lexorium, an article reader door for BBSes, run by the board for one caller.\n"
    "\n"
    "CONFIG is the door's configuration file (line 1: the drop file; 2: the board's\n"
    "name; 3, 4: the sysop's first and last name; then ten articles and titles).\n"
    "\n"
    "Options, in any order and any case:\n"
    "  DROPFILE:path      the drop file, in place of configuration line 1\n"
    "  LINE:value         the caller's line: stdio, fd:N, a device path, tcp:HOST:PORT,\n"
    "                     unix:PATH or listen:[HOST:]PORT; add ,telnet for raw telnet,\n"
    "                     ,utf8 for a UTF-8 terminal\n"
    "  LOG:path           append the session log to this file (default: syslog);\n"
    "                     {node} is the drop file's node number\n"
    "  ROWS:n             the caller's screen length (wins over the drop file's)\n"
    "  CONSOLE:value      the sysop's screen, as DOOR_CONSOLE\n"
    "  LOCAL              a local session: the sysop types the caller's name\n"
    "  DOORSYS, DOOR32, RBBS, WILDCAT, PCB121, PCB122\n"
    "                     the drop file's kind (otherwise from its name)\n"
    "  TELNET             the socket DOOR32.SYS names carries raw telnet\n"
    "  LOCKED:n           the speed the port is locked at\n"
    "  IRQ=n ADDR=&Hhhh   the port's interrupt line and base address\n"
    "  PS2, NETWORK\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Environment:\n"
    "  DOOR_COMn          the line behind COMn (the values of LINE:)\n"
    "  DOOR_CONSOLE       the sysop's screen: tty, a terminal's path, none,\n"
    "                     unix:PATH or unix:PATH,group (a console to attach to);\n"
    "                     unset: the controlling terminal in a local session only\n"
    "  DOOR_LOG           the log file, as LOG:\n"
    "{node} in DOOR_CONSOLE, CONSOLE:, LOG: and DOOR_LOG is the node number.\n"
    "\n"
    "Every way out, start-up failures included, ends with exit code 0; the log\n"
    "tells what happened. See lexorium(1).\n";

}  // namespace

int main(int argc, char** argv) {
  return lex::RunDoor(argc, argv, {"lexorium", LEX_VERSION, kHelp, lex::RunArticleDoor});
}
