// The door kit: the one header a door includes. A door's main() hands
// RunDoor its name, version, help text and routine; the routine calls
// StartDoor, talks to the caller through the calls below, and ends with
// CloseDoor (or by returning). Everything else of the kit is its own.
#pragma once

#include "kit/doorway/close_door.h"    // CloseDoor
#include "kit/doorway/door_entry.h"    // DoorProgram, RunDoor
#include "kit/doorway/start_door.h"    // StartDoor
#include "kit/input/input.h"           // GetInput
#include "kit/link/link.h"             // CarrierPresent, Pause
#include "kit/output/ansi_detect.h"    // GotoXY
#include "kit/output/colour.h"         // SelectColour, StripCodes
#include "kit/output/decorated.h"      // DisplayDecorated, DisplayText, PromptBox, InputBox
#include "kit/output/display_file.h"   // ShowFile, DoorCommand
#include "kit/output/output.h"         // DisplayLine, NewLines, ClearScreen
#include "kit/session/door_kit.h"      // DoorKit, DoorSession
#include "kit/session/time_rules.h"    // MinutesLeft, AdjustTime
#include "kit/system/pc_vocabulary.h"  // sys::colour, sys::scan
#include "kit/system/program.h"        // EndProgram
#include "lexorium/version.h"
