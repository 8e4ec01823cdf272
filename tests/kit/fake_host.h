// A host with knobs for the kit's tests: each call does what the test set
// (nothing when unset), and the answers are plain fields.
#pragma once
#include <functional>
#include <string>

#include "kit/session/door_host.h"

namespace lex::testing {

struct FakeHost final : DoorHost {
  std::function<void(int comPort)> preparePort;
  std::string portFailure;
  std::function<void()> sessionStarted;
  std::function<int(const std::string& shellPath)> runShell;  // unset: no console named for a shell
  bool screenSeen = true;
  int callerRows = 0;

  void PreparePort(int comPort) override {
    if (preparePort) preparePort(comPort);
  }
  std::string PortFailureReason(int) override { return portFailure; }
  void SessionStarted() override {
    if (sessionStarted) sessionStarted();
  }
  bool HasShell() const override { return static_cast<bool>(runShell); }
  int RunShell(const std::string& shellPath) override {
    return runShell ? runShell(shellPath) : DoorHost::RunShell(shellPath);
  }
  bool LocalScreenSeen() override { return screenSeen; }
  int CallerRows() override { return callerRows; }
};

}  // namespace lex::testing
