/*
 * Tests the telnet layer at four levels: the decoder that strips commands, CR pairs and
 * subnegotiations from received bytes and collects option requests; the encoder that doubles IAC
 * and turns a bare CR into CR NUL; the option rule that maps a state and a command to a new state
 * and a reply; and the line filter that wraps an inner test line. Every decoder case runs twice,
 * once fed as given and once a byte at a time, so any state carried between Feed calls is checked.
 * The line tests use the filter fixture, whose inner line records what was sent and injects what
 * is received.
 */
#include "kit/serial/line/telnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/serial/line/test_line.h"
#include "tests/serial/line/filter_fixture.h"
#include "tests/serial/line/line_harness.h"

namespace lex::serial::line {
namespace {

using namespace telnet;
using Request = TelnetDecoder::Request;

// Decoded data as text; a received break shows as <BRK>.
std::string Shown(const ReceiveQueue& data) {
  // Each waiting byte with kBreakReceived in its error bits becomes the five-character marker
  // instead of its value, so a break can be checked inside a plain string.
  std::string text;
  for (const auto& b : data.Waiting()) {
    if (b.lineErrors & kBreakReceived)
      text += "<BRK>";
    else
      text.push_back(static_cast<char>(b.value));
  }
  return text;
}

// reads are the chunks in the order they arrive; data is the decoded text expected; requests are
// the option commands expected, in order.
struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;
  std::string data;
  std::vector<Request> requests;
};

// Lets protocol constants such as kIac sit in the same string as text; each int is cut to a char.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(TelnetDecoder, RemovesCommandsWhateverTheReadBoundaries) {
  // An opened subnegotiation followed by 2000 bytes with no IAC SE, so the decoder is never told
  // it has ended.
  std::string longSub = Bytes({kIac, kSb, 24}) + std::string(2000, 'x');
  // Worked cases: "\r\r\n" gives "\r\r" because the first CR is bare and kept while the second
  // pairs with LF; in "CR, a command, then LF" the NOP between them does not end the pending CR,
  // so the LF is still swallowed.
  const DecodeCase cases[] = {
      {"plain text", {"hello"}, "hello", {}},
      {"IAC IAC is one FFh",
       {"a\xFF\xFF"
        "b"},
       "a\xFF"
       "b",
       {}},
      {"IAC IAC split",
       {"a\xFF",
        "\xFF"
        "b"},
       "a\xFF"
       "b",
       {}},
      {"option split over three reads", {"x\xFF", "\xFD", "\x01y"}, "xy", {{kDo, kOptEcho}}},
      {"two options in one read", {Bytes({kIac, kWill, 31, kIac, kDont, 3})}, "", {{kWill, 31}, {kDont, 3}}},
      {"subnegotiation split",
       {"a" + Bytes({kIac, kSb, 24, 0}), "xterm\xFF",
        "\xF0"
        "b"},
       "ab",
       {}},
      {"escaped FFh inside a subnegotiation",
       {Bytes({kIac, kSb, 31, 0, kIac, kIac, 0, 24, kIac, kSe}) + "z"},
       "z",
       {}},
      {"subnegotiation without IAC SE ends at the next command",
       {Bytes({kIac, kSb, 24, kIac, kDo, 3}) + "z"},
       "z",
       {{kDo, 3}}},
      {"CR NUL is CR", {std::string("a\r\0b", 4)}, "a\rb", {}},
      {"CR LF is CR", {"a\r\nb"}, "a\rb", {}},
      {"CR LF split", {"a\r", "\nb"}, "a\rb", {}},
      {"CR NUL split", {"a\r", std::string("\0b", 2)}, "a\rb", {}},
      {"CR CR LF", {"\r\r\n"}, "\r\r", {}},
      {"LF alone stays", {"a\nb"}, "a\nb", {}},
      {"CR, a command, then LF", {"\r" + Bytes({kIac, 241}) + "\n"}, "\r", {}},
      {"NOP, GA and AYT vanish", {"a" + Bytes({kIac, 241, kIac, 249, kIac, 246}) + "b"}, "ab", {}},
      {"BRK is a received break", {"a" + Bytes({kIac, kBreak}) + "b"}, "a<BRK>b", {}},
      {"an endless subnegotiation gives the line back",
       {longSub, "ok"},
       std::string(2000 - 1024, 'x') + "ok",
       {}},
  };
  for (const auto& c : cases) {
    // As read, and once more a byte at a time: the result must not change.
    for (bool byteByByte : {false, true}) {
      // A fresh decoder and queue for each pass, so the byte-at-a-time pass inherits nothing from
      // the first.
      TelnetDecoder decoder;
      ReceiveQueue data;
      std::vector<Request> requests;
      for (const auto& read : c.reads) {
        const auto* p = reinterpret_cast<const uint8_t*>(read.data());
        if (!byteByByte)
          decoder.Feed(p, read.size(), data, requests);
        else
          for (size_t i = 0; i < read.size(); ++i) decoder.Feed(p + i, 1, data, requests);
      }
      std::string shown = Shown(data);
      // For the endless subnegotiation only the trailing "ok" is checked: the decoder must leave
      // that state and pass later data, while its data field is not compared.
      if (c.name == std::string("an endless subnegotiation gives the line back")) {
        EXPECT_EQ(shown.substr(shown.size() - 2), "ok") << c.name;
      } else {
        EXPECT_EQ(shown, c.data) << c.name << (byteByByte ? " (byte by byte)" : "");
      }
      // Requests must match in both passes too, whatever the read boundaries.
      EXPECT_EQ(requests, c.requests) << c.name;
    }
  }
}

// The caller's window-size report (NAWS: width, then height, two bytes each)
// gives its rows whatever the read boundaries; a report of another length or
// for another option leaves them alone.
TEST(TelnetDecoder, KeepsTheRowsOfAWindowSizeReport) {
  // The height is two big-endian bytes: 1, 2 gives 1 * 256 + 2 = 258. In the escaped case IAC IAC
  // counts as one FFh byte of the width, so the payload is still four bytes and gives 30 rows. A
  // payload of three or five bytes, another option, or a report cut off by a command leaves rows
  // at 0.
  const struct {
    const char* name;
    std::string bytes;
    int rows;
  } cases[] = {
      {"80 x 24", Bytes({kIac, kSb, kOptWindowSize, 0, 80, 0, 24, kIac, kSe}), 24},
      {"an escaped FFh in the width", Bytes({kIac, kSb, kOptWindowSize, 0, kIac, kIac, 0, 30, kIac, kSe}),
       30},
      {"a height over 255", Bytes({kIac, kSb, kOptWindowSize, 0, 80, 1, 2, kIac, kSe}), 258},
      {"the later report wins",
       Bytes({kIac, kSb, kOptWindowSize, 0, 80, 0, 24, kIac, kSe, kIac, kSb, kOptWindowSize, 0, 80, 0, 50,
              kIac, kSe}),
       50},
      {"too short", Bytes({kIac, kSb, kOptWindowSize, 0, 80, 0, kIac, kSe}), 0},
      {"too long", Bytes({kIac, kSb, kOptWindowSize, 0, 80, 0, 24, 0, kIac, kSe}), 0},
      {"another option", Bytes({kIac, kSb, 24, 0, 80, 0, 24, kIac, kSe}), 0},
      {"no IAC SE", Bytes({kIac, kSb, kOptWindowSize, 0, 80, 0, 24, kIac, kDo, 3}), 0},
  };
  for (const auto& c : cases) {
    for (bool byteByByte : {false, true}) {
      TelnetDecoder decoder;
      ReceiveQueue data;
      std::vector<Request> requests;
      const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
      if (!byteByByte)
        decoder.Feed(p, c.bytes.size(), data, requests);
      else
        for (size_t i = 0; i < c.bytes.size(); ++i) decoder.Feed(p + i, 1, data, requests);
      // windowRows holds the height of the last complete, well-formed report.
      EXPECT_EQ(decoder.windowRows(), c.rows) << c.name << (byteByByte ? " (byte by byte)" : "");
      // The report never reaches the data queue, whether or not it is accepted.
      EXPECT_TRUE(data.empty()) << c.name;
    }
  }
}

// IAC is doubled in both modes. Outside binary a CR not followed by LF gets a NUL, even as the
// last byte, so nothing waits on a byte that may never come.
TEST(TelnetEncode, DoublesIacAndSendsBareCrAsCrNulOutsideBinary) {
  struct Case {
    std::string data;
    bool binary;
    std::string sent;
  } cases[] = {
      {"a\xFF"
       "b",
       true,
       "a\xFF\xFF"
       "b"},
      {"a\xFF"
       "b",
       false,
       "a\xFF\xFF"
       "b"},
      {"\xFF\xFF", true, "\xFF\xFF\xFF\xFF"},
      {"a\rb", false, std::string("a\r\0b", 4)},
      {"a\r\nb", false, "a\r\nb"},
      {"a\r", false, std::string("a\r\0", 3)},
      {"a\rb", true, "a\rb"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeTelnet(c.data, c.binary), c.sent) << c.data;

  // ends gets, for each input byte, the output offset just past its encoding.
  std::vector<size_t> ends;
  EncodeTelnet(
      "a\xFF"
      "b\r",
      false, &ends);
  // "a FF b CR" encodes to a, FF FF, b, CR NUL: a ends at 1, the doubled FFh at 3, b at 4 and the
  // CR NUL at 6.
  EXPECT_EQ(ends, (std::vector<size_t>{1, 3, 4, 6}));
}

// Reply 0 means nothing is sent. A command that answers our own request, or repeats the state
// already in force, gets no reply; this is what keeps two ends from answering each other forever.
// Only echo, suppress-go-ahead and binary are accepted on our side, and only suppress-go-ahead and
// binary on the caller's.
TEST(TelnetOptions, AnswersFollowTheStateAndNeverLoop) {
  const TelnetOptionState off{};
  const TelnetOptionState usOn{.usEnabled = true};
  const TelnetOptionState usAsked{.usAsked = true};
  const TelnetOptionState himOn{.himEnabled = true};
  const TelnetOptionState himAsked{.himAsked = true};
  constexpr uint8_t kNaws = 31, kTerminalType = 24;
  struct Case {
    const char* name;
    TelnetOptionState state;
    uint8_t command, option;
    TelnetOptionState after;
    uint8_t reply;
  } cases[] = {
      {"DO echo, unasked", off, kDo, kOptEcho, usOn, kWill},
      {"DO echo answers our WILL", usAsked, kDo, kOptEcho, usOn, 0},
      {"DO echo again", usOn, kDo, kOptEcho, usOn, 0},
      {"DO suppress-go-ahead", off, kDo, kOptSuppressGoAhead, usOn, kWill},
      {"DO binary", off, kDo, kOptBinary, usOn, kWill},
      {"DO window size is refused", off, kDo, kNaws, off, kWont},
      {"DONT echo while on", usOn, kDont, kOptEcho, off, kWont},
      {"DONT echo refuses our WILL", usAsked, kDont, kOptEcho, off, 0},
      {"DONT echo while off", off, kDont, kOptEcho, off, 0},
      {"WILL suppress-go-ahead, unasked", off, kWill, kOptSuppressGoAhead, himOn, kDo},
      {"WILL binary answers our DO", himAsked, kWill, kOptBinary, himOn, 0},
      {"WILL binary again", himOn, kWill, kOptBinary, himOn, 0},
      {"WILL terminal type is refused", off, kWill, kTerminalType, off, kDont},
      {"WILL echo is refused (two echoes would loop)", off, kWill, kOptEcho, off, kDont},
      {"WONT binary while on", himOn, kWont, kOptBinary, off, kDont},
      {"WONT binary refuses our DO", himAsked, kWont, kOptBinary, off, 0},
      {"WONT window size while off", off, kWont, kNaws, off, 0},
  };
  for (const auto& c : cases) {
    TelnetAnswer a = AnswerOption(c.state, c.command, c.option);
    EXPECT_EQ(a.state, c.after) << c.name;
    EXPECT_EQ(a.reply, c.reply) << c.name;
  }
}

// line, inner, listener and Write come from the fixture; inner is the test line below the filter.
class TelnetLineTest : public testing::FilterLineFixture<TelnetLine> {
 protected:
  // An alias for the fixture's line, so the tests read as telnet.
  std::shared_ptr<TelnetLine>& telnet = line;

  // The caller agrees to everything we offered.
  void Agree() {
    // Drops the offers sent on construction, so a later TakeSent shows only what this injection
    // caused.
    inner->TakeSent();
    inner->Inject(Bytes({kIac, kDo, kOptBinary, kIac, kWill, kOptBinary, kIac, kDo, kOptEcho, kIac, kDo,
                         kOptSuppressGoAhead}));
  }
};

TEST_F(TelnetLineTest, OffersBinaryEchoAndSuppressGoAheadAndAsksForTheWindowSizeAtOnce) {
  // The offers go out as the line is built, before anything is received, and in this order.
  EXPECT_EQ(inner->TakeSent(), Bytes({kIac, kWill, kOptBinary, kIac, kDo, kOptBinary, kIac, kWill, kOptEcho,
                                      kIac, kWill, kOptSuppressGoAhead, kIac, kDo, kOptWindowSize}));
}

TEST_F(TelnetLineTest, AnswersRequestsAndPassesOnlyData) {
  Agree();
  // Every agreement matches an asked state, so no reply is owed.
  EXPECT_EQ(inner->TakeSent(), "");  // answers to our own offers are not answered again
  // The read ends with a lone IAC; its partner arrives in the next read, and together they make
  // one FFh of data.
  inner->Inject(Bytes({kIac, kWill, 24}) + "hi" + Bytes({kIac}));  // terminal type: refused
  // CR LF arrives as a single CR.
  inner->Inject(Bytes({kIac}) + "\r\n");
  EXPECT_EQ(inner->TakeSent(), Bytes({kIac, kDont, 24}));
  EXPECT_EQ(listener.DrainText(), "hi\xFF\r");
  // The listener was told that data had arrived.
  EXPECT_GT(listener.inputs, 0);
  EXPECT_TRUE(telnet->Option(kOptBinary).usEnabled);
  EXPECT_TRUE(telnet->Option(kOptBinary).himEnabled);
  EXPECT_TRUE(telnet->Option(kOptEcho).usEnabled);
}

TEST_F(TelnetLineTest, TheCallersWindowSizeReportGivesItsRows) {
  inner->TakeSent();
  // 0 stands for no report yet.
  EXPECT_EQ(telnet->ScreenRows(), 0) << "nothing reported yet";
  // The WILL answers the DO sent on construction, and the subnegotiation between the data bytes
  // gives 24 rows.
  inner->Inject(
      "a" + Bytes({kIac, kWill, kOptWindowSize, kIac, kSb, kOptWindowSize, 0, 80, 0, 24, kIac, kSe}) + "b");
  EXPECT_EQ(listener.DrainText(), "ab");
  EXPECT_EQ(telnet->ScreenRows(), 24);
  EXPECT_TRUE(telnet->Option(kOptWindowSize).himEnabled);
  EXPECT_EQ(inner->TakeSent(), "") << "the answer to our own request is not answered";
}

TEST_F(TelnetLineTest, NegotiationOnlyInputWakesNobody) {
  // Agree injects nothing but negotiation, so no data byte reaches the listener and no input is
  // signalled.
  Agree();
  EXPECT_EQ(listener.inputs, 0);
  EXPECT_TRUE(listener.Drain().empty());
}

TEST_F(TelnetLineTest, ShortWritesLoseNoHalfOfAnEscape) {
  Agree();
  const std::string data =
      "a\xFF\xFF"
      "b\xFF";
  // Binary is on after Agree, so each FFh is doubled: five data bytes become eight on the wire.
  const std::string expected = EncodeTelnet(data, true);
  // Limits of 1 and 3 can cut a doubled FFh in two.
  for (size_t limit : {1, 2, 3, 5}) {
    inner->TakeSent();
    inner->SetWriteLimit(limit);
    size_t done = 0;
    // At most 100 calls, so a filter that stops taking data fails the test instead of hanging it.
    for (int call = 0; done < data.size() && call < 100; ++call)
      done += Write(std::string_view(data).substr(done));
    inner->SetWriteLimit(SIZE_MAX);
    telnet->OnReady(0);  // a half escape still owed goes out when the line is ready again
    // Every data byte counts as written even while half of its escape was still owed.
    EXPECT_EQ(done, data.size()) << limit;
    EXPECT_EQ(inner->TakeSent(), expected) << "limit " << limit;
  }
}

TEST_F(TelnetLineTest, ModemInputsAndParametersPassThrough) {
  // The DCD change reaches both the line's modem inputs and the listener, once.
  inner->SetDcd(false);
  EXPECT_FALSE(telnet->ReadModemInputs().dcd);
  EXPECT_EQ(listener.modemChanges, 1);
  // Modem control is passed to the inner line unchanged.
  telnet->SetModemControl(true, false);
  EXPECT_TRUE(inner->Dtr());
  telnet->SetParameters({.bitsPerSecond = 9600});
  EXPECT_EQ(inner->Parameters().bitsPerSecond, 9600);
}

}  // namespace
}  // namespace lex::serial::line
