/*
 * Maps whole "@NAME@" tokens to values from the session, the clock or the time rules, or to
 * actions. kMacros pairs each token with a captureless function of the kit. ExpandMacro scans the
 * table in order and calls the first entry whose token equals the given one exactly, case
 * included.
 */
#include "kit/output/macro.h"

#include <cmath>
#include <utility>

#include "kit/output/door_command.h"
#include "kit/output/output.h"
#include "kit/session/time_rules.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

using Value = std::string (*)(DoorKit&);

// Action tokens act and give no value.
std::string Act(DoorKit& kit, std::string_view command) {
  // Goes through DoorCommand, which overwrites session.commandName with the command.
  DoorCommand(kit, command);
  return {};
}

// Byte counts go through the double formatter, while counts, levels and minutes go through
// NumberText.
std::string Bytes(double value) { return sys::NumberTextDouble(value); }
std::string Number(double value) { return sys::NumberText(value); }

// Captureless lambdas convert to the Value pointer, so the table can be constexpr. No token
// appears twice. @KBLEFT@ floors bytesLeft/1024, so 5000 gives 4.
constexpr std::pair<std::string_view, Value> kMacros[] = {
    {"@BYTESLEFT@", [](DoorKit& k) { return Bytes(k.session.bytesLeft); }},
    {"@BYTELIMIT@", [](DoorKit& k) { return Bytes(k.session.byteLimit); }},
    {"@CITY@", [](DoorKit& k) { return k.session.city; }},
    {"@DATAPHONE@", [](DoorKit& k) { return k.session.dataPhone; }},
    {"@DLBYTES@", [](DoorKit& k) { return Bytes(k.session.downloadBytes); }},
    {"@DLFILES@", [](DoorKit& k) { return Number(k.session.downloadFiles); }},
    {"@EXPDATE@", [](DoorKit& k) { return k.session.expirationDate; }},
    {"@FIRST@",
     [](DoorKit& k) {
       // Uses the shared commandArg and commandResult, so it overwrites what a door left there.
       // With an empty first name, NAME leaves commandResult alone and the token gives that
       // earlier value.
       k.session.commandArg = k.session.firstName;
       DoorCommand(k, "NAME");
       return k.session.commandResult;
     }},
    {"@FIRSTU@", [](DoorKit& k) { return k.session.firstName; }},
    {"@HOMEPHONE@", [](DoorKit& k) { return k.session.homePhone; }},
    {"@KBLEFT@", [](DoorKit& k) { return Bytes(std::floor(k.session.bytesLeft / 1024)); }},
    {"@LASTDATEON@", [](DoorKit& k) { return k.session.lastDateOn; }},
    {"@LASTTIMEON@", [](DoorKit& k) { return k.session.lastTimeOn; }},
    {"@MINLEFT@", [](DoorKit& k) { return Number(MinutesLeft(k)); }},
    {"@NUMTIMESON@", [](DoorKit& k) { return Number(k.session.timesOn); }},
    {"@SECURITY@", [](DoorKit& k) { return Number(k.session.securityLevel); }},
    {"@TIMELEFT@", [](DoorKit& k) { return Number(MinutesLeft(k)); }},
    {"@UPBYTES@", [](DoorKit& k) { return Bytes(k.session.uploadBytes); }},
    {"@UPFILES@", [](DoorKit& k) { return Number(k.session.uploadFiles); }},
    {"@USER@", [](DoorKit& k) { return k.session.userName; }},
    {"@BOARDNAME@", [](DoorKit& k) { return k.session.bbsName; }},
    {"@NODE@", [](DoorKit& k) { return Number(k.session.nodeNumber); }},
    {"@SYSDATE@", [](DoorKit& k) { return k.clock.DateText(); }},
    {"@SYSTIME@", [](DoorKit& k) { return k.clock.TimeText().substr(0, 5); }},
    {"@BEEP@",
     [](DoorKit& k) {
       // Action tokens put out their effect directly and give an empty value, so nothing shows in
       // their place.
       Beep(k);
       return std::string();
     }},
    {"@CLS@",
     [](DoorKit& k) {
       ClearScreen(k);
       return std::string();
     }},
    {"@MORE@", [](DoorKit& k) { return Act(k, "MORE"); }},
    {"@WAIT@", [](DoorKit& k) { return Act(k, "PRES"); }},
};

}  // namespace

// A token that is unknown or differs in case gives "", so it vanishes from the output.
std::string ExpandMacro(DoorKit& kit, std::string_view token) {
  for (const auto& [name, value] : kMacros)
    if (token == name) return value(kit);
  return {};
}

}  // namespace lex
