// The caller's minutes: what is left, the warnings, time given back.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

float MinutesLeft(DoorKit& kit);
void TimeWarnings(DoorKit& kit, float minutes);
void CreditChatTime(DoorKit& kit, int chatStartSeconds);
void AdjustTime(DoorKit& kit, float minutes);

}  // namespace lex
