#include "kit/serial/line/utf8_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/serial/line/telnet.h"
#include "kit/serial/line/test_line.h"
#include "tests/serial/line/filter_fixture.h"
#include "tests/serial/line/line_harness.h"

namespace lex::serial::line {
namespace {

std::string Encoded(std::string_view data) {
  std::string out;
  EncodeCp437AsUtf8(data, out);
  return out;
}

TEST(EncodeCp437AsUtf8, UpperHalfAsGlyphsFormFeedAsClearAndTheRestUnchanged) {
  struct Case {
    std::string data, utf8;
  } cases[] = {
      {"plain text\r\n", "plain text\r\n"},
      {"\xC9\xCD\xBB", "╔═╗"},
      {"\xB0\xB1\xB2\xDB", "░▒▓█"},
      {"\x80\xE1\xFF", "Çß\u00a0"},
      {"\f", "\x1b[H\x1b[2J"},
      {"\x1b[1;33mHi\f\x1b[0m", "\x1b[1;33mHi\x1b[H\x1b[2J\x1b[0m"},
      // Controls and DEL act on the caller's terminal as they would without the option.
      {std::string("\a\b\t\x01\x7f\0", 6), std::string("\a\b\t\x01\x7f\0", 6)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.data), c.utf8) << c.data;

  std::vector<size_t> ends;
  std::string out;
  EncodeCp437AsUtf8("a\xC9\fz", out, &ends);
  EXPECT_EQ(ends, (std::vector<size_t>{1, 4, 11, 12}));
}

TEST(Utf8Decoder, TakesUtf8KeysAsPcBytesWhateverTheReadBoundaries) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string pc;
  } cases[] = {
      {"ASCII and controls",
       {"1\x7f"
        "4\r\x1b[A"},
       "1\x7f"
       "4\r\x1b[A"},
      {"two-byte characters", {"Ç ü é ß"}, "\x80 \x81 \x82 \xE1"},
      {"three-byte glyphs", {"░│╔"}, "\xB0\xB3\xC9"},
      {"a character split over reads", {"\xC3", "\x87", "\xE2\x96", "\x91"}, "\x80\xB0"},
      {"no PC form: dropped", {"a€b😀c中"}, "abc"},
      {"glyphs of control bytes are not controls", {"☺♪←"}, ""},
      {"a stray continuation byte is dropped",
       {"a\x87"
        "b"},
       "ab"},
      {"a lead byte cut short keeps what follows",
       {"\xC3"
        "\r",
        "\xE2\x96"
        "x"},
       "\rx"},
      {"not UTF-8 at all",
       {"\xFF\xFE"
        "ok"},
       "ok"},
      {"an overlong form is dropped",
       {"\xC0\xB1"
        "1"},
       "1"},
  };
  for (const auto& c : cases) {
    Utf8Decoder decoder;
    std::string out;
    for (const auto& read : c.reads) decoder.Feed(read, out);
    EXPECT_EQ(out, c.pc) << c.name;
  }
}

// Every glyph the door can send comes back as the byte it came from.
TEST(Utf8Decoder, EveryUpperHalfGlyphRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    Utf8Decoder decoder;
    std::string out;
    decoder.Feed(Encoded(std::string(1, static_cast<char>(b))), out);
    EXPECT_EQ(out, std::string(1, static_cast<char>(b))) << b;
  }
}

using Utf8LineTest = testing::FilterLineFixture<Utf8Line>;

TEST_F(Utf8LineTest, SendsGlyphsAndReceivesPcBytes) {
  EXPECT_EQ(Write("\f\xC9\xCD\xBB"), 4u);
  EXPECT_EQ(inner->TakeSent(), "\x1b[H\x1b[2J╔═╗");
  inner->Inject("\xE2\x96");  // half a character wakes nobody
  EXPECT_EQ(listener.DrainText(), "");
  inner->Inject(
      "\x91"
      "1\x7f");
  EXPECT_EQ(listener.DrainText(),
            "\xB0"
            "1\x7f");
  EXPECT_GT(listener.inputs, 0);
}

TEST_F(Utf8LineTest, ABreakKeepsItsPlaceAndItsErrorBits) {
  inner->Inject("a");
  inner->InjectBreak();
  inner->Inject("é");
  std::vector<std::pair<int, int>> got;
  for (const ReceivedByte& byte : listener.Drain()) got.push_back({byte.value, byte.lineErrors});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{'a', 0}, {0, kBreakReceived}, {0x82, 0}}));
}

// The filter decodes only what its queue holds; the inner line keeps the rest
// and hands it over, in order, once the UART has taken enough.
TEST_F(Utf8LineTest, WhatTheQueueCannotHoldWaitsInTheInnerLine) {
  std::string text;
  for (size_t i = 0; i < 3 * Utf8Line::kQueueLimit; ++i) text.push_back(static_cast<char>('a' + i % 26));
  inner->Inject(text);
  EXPECT_EQ(inner->Waiting(), text.size() - Utf8Line::kQueueLimit);
  EXPECT_EQ(listener.DrainText(), text);
  EXPECT_EQ(inner->Waiting(), 0u);
}

TEST_F(Utf8LineTest, ShortWritesLoseNoHalfOfACharacter) {
  const std::string data = "a\xC9\fz\xDB";
  const std::string expected = Encoded(data);
  for (size_t limit : {1, 2, 3, 5}) {
    inner->TakeSent();
    inner->SetWriteLimit(limit);
    size_t done = 0;
    for (int call = 0; done < data.size() && call < 100; ++call)
      done += Write(std::string_view(data).substr(done));
    inner->SetWriteLimit(SIZE_MAX);
    line->OnReady(0);  // the rest of a cut character goes out when the line is ready again
    EXPECT_EQ(done, data.size()) << limit;
    EXPECT_EQ(inner->TakeSent(), expected) << "limit " << limit;
  }
}

// Over telnet the glyphs are encoded first and IAC handling is telnet's own:
// UTF-8 never holds an FFh, and the caller's FFh (IAC IAC) is no character.
TEST_F(Utf8LineTest, ComposesWithTelnet) {
  auto raw = std::make_shared<TestLine>();
  auto both = std::make_shared<Utf8Line>(std::make_shared<TelnetLine>(raw));
  raw->TakeSent();  // telnet's own offers
  const std::string text = "\xFF\xC9";
  both->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(raw->TakeSent(), "\u00a0╔");
  raw->Inject(
      "\xFF\xFF"
      "é\r\n");
  EXPECT_EQ(testing::Drain(*both), "\x82\r");
  raw->SetDcd(false);
  EXPECT_FALSE(both->ReadModemInputs().dcd);
}

}  // namespace
}  // namespace lex::serial::line
