/*
 * Joins the emulated PC to the door's poll wait: its event descriptor, a pass before each wait,
 * and its caller lines as a polled source.
 */
#include "kit/doorway/machine_wait.h"

#include <poll.h>

#include <vector>

namespace lex {

void JoinMachineToWait(sys::PollWait& wait, serial::pc::Machine& machine) {
  wait.AddDescriptor(machine.EventDescriptor());
  // Every callback captures the machine by reference, so the machine must outlive the wait.
  wait.AddBeforeWait([&machine] { machine.BeforeMainWaits(); });
  machine.PromiseBeforeMainWaits();
  wait.AddSource({[&machine](std::vector<pollfd>& fds) { machine.AddMainLinePolls(fds); },
                  [&machine](const pollfd& ready) { machine.OnMainLineReady(ready); },
                  [&machine] { machine.AfterMainWaits(); }});
}

}  // namespace lex
