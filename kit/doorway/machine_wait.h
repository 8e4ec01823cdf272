// How the door's wait and the emulated PC are joined, in one place for the
// door and its benchmarks: the machine's event descriptor, its pass before
// every wait (promised from the start, so a text shown before the first wait
// is held for it too), and the caller's lines watched by the wait itself.
// The owner's onReady still drains the machine's descriptor (DrainEvents).
#pragma once
#include "kit/serial/pc/machine.h"
#include "kit/system/event_wait.h"

namespace lex {

void JoinMachineToWait(sys::PollWait& wait, serial::pc::Machine& machine);

}  // namespace lex
