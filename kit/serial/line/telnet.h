// Telnet on a caller's line. The protocol lives here and nowhere else:
// TelnetDecoder takes IAC commands and subnegotiations out of the received
// stream (whatever the read boundaries), AnswerOption decides the reply to an
// option request, EncodeTelnet escapes what we send, and TelnetLine puts the
// three around another line.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/serial/line/filter_line.h"
#include "kit/serial/line/line.h"
#include "kit/serial/line/receive_queue.h"

namespace lex::serial::line {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kBreak = 243;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSuppressGoAhead = 3;
constexpr uint8_t kOptWindowSize = 31;  // NAWS: the caller reports its columns and rows

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;
}  // namespace telnet

// Where one option stands, for our side ("us": WILL/WONT) and the caller's
// ("him": DO/DONT). `asked` means we sent a request and wait for the answer.
struct TelnetOptionState {
  bool usEnabled = false, usAsked = false;
  bool himEnabled = false, himAsked = false;
  bool operator==(const TelnetOptionState&) const = default;
};

struct TelnetAnswer {
  TelnetOptionState state;
  uint8_t reply = 0;  // WILL/WONT/DO/DONT for the same option; 0 = say nothing
};

// The reply to WILL/WONT/DO/DONT `option`. We do binary, echo and
// suppress-go-ahead ourselves, let the caller do binary and suppress-go-ahead,
// and refuse the rest. An answer to our own request is not answered again,
// and a request for the state we are already in gets no reply, so two ends
// can never loop.
TelnetAnswer AnswerOption(TelnetOptionState state, uint8_t command, uint8_t option);

// Splits received bytes into data and option requests. The state carries
// over between calls, so a command split across two reads is still removed.
class TelnetDecoder {
 public:
  struct Request {
    uint8_t command;  // WILL/WONT/DO/DONT
    uint8_t option;
    bool operator==(const Request&) const = default;
  };
  // Appends the data bytes to `data` and the option requests to `requests`.
  // IAC IAC gives one FFh; CR NUL and CR LF give one CR; IAC BRK gives a
  // received break; a window-size report is kept (windowRows); other
  // subnegotiations and commands are dropped.
  void Feed(const uint8_t* bytes, size_t size, ReceiveQueue& data, std::vector<Request>& requests) {
    for (size_t i = 0; i < size; ++i) Step(bytes[i], data, requests);
  }
  // The same for bytes as a line received them (their line errors are the
  // transport's and mean nothing to telnet).
  void Feed(std::span<const ReceivedByte> bytes, ReceiveQueue& data, std::vector<Request>& requests) {
    for (const ReceivedByte& b : bytes) Step(b.value, data, requests);
  }
  // The rows of the caller's last window-size report; 0 before one came.
  int windowRows() const { return windowRows_; }

 private:
  enum class State { kData, kAfterCr, kIac, kOption, kSub, kSubIac };
  void Step(uint8_t b, ReceiveQueue& data, std::vector<Request>& requests);
  void AfterIac(uint8_t b, ReceiveQueue& data);
  void SubnegotiationByte(uint8_t b);
  void SubnegotiationEnd();

  State state_ = State::kData;
  State resume_ = State::kData;  // where a command in the data leaves us
  uint8_t command_ = 0;
  size_t subLength_ = 0;
  std::array<uint8_t, 5> sub_{};  // the first bytes of a subnegotiation: option, then NAWS's four
  int windowRows_ = 0;
};

// What goes out for `data`: IAC doubled; outside binary mode a bare CR is
// sent as CR NUL. `ends[i]` receives the encoded length through data[i] (for
// a partial write); pass null when not needed.
std::string EncodeTelnet(std::string_view data, bool binary, std::vector<size_t>* ends = nullptr);
// The same into `out` (cleared first), so a caller can reuse one buffer.
void EncodeTelnet(std::string_view data, bool binary, std::string& out, std::vector<size_t>* ends);

// Telnet around another line: offers binary both ways, WILL ECHO and WILL
// SUPPRESS-GO-AHEAD when built, answers the caller's requests, and passes the
// modem inputs and the descriptor of the line inside through unchanged.
class TelnetLine final : public FilterLine {
 public:
  explicit TelnetLine(std::shared_ptr<Line> inner);

  size_t Write(const uint8_t* data, size_t size) override;
  // The caller's window-size report when it sent one, else what the inner line knows.
  int ScreenRows() const override;

  TelnetOptionState Option(uint8_t option) const;

 private:
  // Negotiation answers join what is owed to the inner line.
  void Decode(std::span<const ReceivedByte> bytes) override;

  TelnetDecoder decoder_;
  std::vector<TelnetDecoder::Request> requests_;  // reused between reads
  std::array<TelnetOptionState, 256> options_{};
};

}  // namespace lex::serial::line
