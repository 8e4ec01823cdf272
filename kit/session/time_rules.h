// The caller's minutes as rules of the record and the clock: what is left,
// which warning is due, time given back or taken. They print nothing; the
// rooms above show the warnings and end the session.
#pragma once
#include "kit/session/door_kit.h"
#include "kit/session/door_session.h"
#include "kit/system/clock.h"

namespace lex {

float MinutesLeft(const DoorSession& s, const sys::Clock& clock);
inline float MinutesLeft(const DoorKit& kit) { return MinutesLeft(kit.session, kit.clock); }

// The warning a caller with `minutes` left is due, given the one shown last
// (session.lastWarning); kNone when it was shown already.
enum class TimeWarning { kNone, kFiveMinutes, kThreeMinutes, kOneMinute, kTimeUp };
TimeWarning WarningDue(const DoorSession& s, float minutes);
// What lastWarning holds once a warning was shown.
float WarningShownMark(TimeWarning warning);

void CreditChatTime(DoorKit& kit, int chatStartSeconds);
void AdjustTime(DoorKit& kit, float minutes);
// endMinute, minutesLeft and timeIn from the clock and timeLimit, as every reader ends.
void SetSessionClock(DoorKit& kit);

}  // namespace lex
