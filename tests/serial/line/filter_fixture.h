// A filter line (telnet, UTF-8) around a test line, with a listener that
// records what the filter tells the UART.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "kit/serial/line/test_line.h"
#include "tests/serial/line/line_harness.h"

namespace lex::serial::line::testing {

template <typename Filter>
class FilterLineFixture : public ::testing::Test {
 protected:
  std::shared_ptr<TestLine> inner = std::make_shared<TestLine>();
  std::shared_ptr<Filter> line = std::make_shared<Filter>(inner);
  RecordingListener listener;

  void SetUp() override { listener.Listen(*line); }
  void TearDown() override { line->Attach(nullptr); }
  size_t Write(std::string_view text) {
    return line->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
};

}  // namespace lex::serial::line::testing
