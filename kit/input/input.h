// Key and line input with its waiting loop, and the sysop's keys.
#pragma once
#include <cstdint>
#include <string>

#include "kit/session/door_kit.h"

namespace lex {

// The sysop's next key: one held back while output waited first, else the keyboard's. "" when none.
std::string ReadLocalKey(DoorKit& kit);
int CarrierPresent(DoorKit& kit);
int RemoteKeyCount(DoorKit& kit);
void ReadRemoteKey(DoorKit& kit, std::string& key);
std::string GetRemoteKey(DoorKit& kit);
// maxLen: -1 one key, 0 no limit, n > 0 at most n characters. Result in session.inputLine.
void GetInput(DoorKit& kit, std::string_view prompt, int lineFeeds, int maxLen, int promptColour);
void EchoKey(DoorKit& kit, std::string_view key);
void BackspaceInput(DoorKit& kit, std::string& line);
void EraseLine(DoorKit& kit);
void EraseBackTo(DoorKit& kit, int column);
// deadlineSeconds: seconds since midnight of the idle limit (in/out).
void HandleSysopKey(DoorKit& kit, std::string_view key, double& deadlineSeconds);

}  // namespace lex
