// Key and line input with its waiting loop, and the sysop's keys.
#pragma once
#include <cstdint>
#include <string>

#include "kit/link/link.h"
#include "kit/output/output.h"
#include "kit/session/door_kit.h"

namespace lex {

// Hands the rooms below the input loop and the sysop keys they may not call
// themselves (DoorKit::input). Start-up does it; so does a test's kit.
void InstallInput(DoorKit& kit);
// maxLen: DoorKit::kOneKey one key, 0 no limit, n > 0 at most n characters. Result in session.inputLine.
void GetInput(DoorKit& kit, std::string_view prompt, int lineFeeds, int maxLen, int promptColour);
void EchoKey(DoorKit& kit, std::string_view key);
void BackspaceInput(DoorKit& kit, std::string& line);
// deadlineSeconds: seconds since midnight of the idle limit (in/out).
void HandleSysopKey(DoorKit& kit, std::string_view key, double& deadlineSeconds);

}  // namespace lex
