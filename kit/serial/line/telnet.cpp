/*
 * Wraps a caller's line in telnet. Received bytes go through TelnetDecoder, whose state survives
 * between reads and strips commands out of the data. Each option request it yields is answered by
 * AnswerOption against the per-option state in options_. Replies are queued in owed_ and flushed
 * before any data. Outgoing data is escaped by EncodeTelnet, and the encoding is recomputed with
 * per-byte ends only when the inner line takes part of a write.
 */
#include "kit/serial/line/telnet.h"

#include <algorithm>

namespace lex::serial::line {

using namespace telnet;

namespace {

// A subnegotiation longer than this is taken as garbage, so a caller who
// never sends IAC SE cannot make the rest of the call disappear.
constexpr size_t kSubnegotiationLimit = 1024;

// Options we agree to enable on our side when asked by DO; DO for anything else is refused with
// WONT.
bool WeDo(uint8_t option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

// Options the caller may enable by WILL; window size is included so its NAWS reports are accepted.
bool CallerMayDo(uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptWindowSize;
}

}  // namespace

// Example: after the constructor's WILL ECHO, usAsked is true, so the caller's DO ECHO sets
// usEnabled and clears usAsked with reply 0. The DO is taken as the answer to our request.
TelnetAnswer AnswerOption(TelnetOptionState s, uint8_t command, uint8_t option) {
  TelnetAnswer a{s, 0};
  TelnetOptionState& n = a.state;
  switch (command) {
    case kDo:
      if (!WeDo(option)) {
        a.reply = kWont;
      } else if (!s.usEnabled) {
        n.usEnabled = true;
        n.usAsked = false;
        if (!s.usAsked) a.reply = kWill;
      }
      break;
    case kDont:
      if (s.usEnabled) {
        n.usEnabled = false;
        a.reply = kWont;
      }
      // A DONT also settles any request of ours, so the pending flag is cleared even when no reply
      // is sent.
      n.usAsked = false;
      break;
    case kWill:
      if (!CallerMayDo(option)) {
        a.reply = kDont;
      } else if (!s.himEnabled) {
        n.himEnabled = true;
        n.himAsked = false;
        if (!s.himAsked) a.reply = kDo;
      }
      break;
    case kWont:
      if (s.himEnabled) {
        n.himEnabled = false;
        a.reply = kDont;
      }
      n.himAsked = false;
      break;
    default:
      break;
  }
  return a;
}

void TelnetDecoder::Step(uint8_t b, ReceiveQueue& data, std::vector<Request>& requests) {
  switch (state_) {
    // The CR is already in `data`; a following NUL or LF is swallowed, and any other byte is
    // handled as ordinary data.
    case State::kAfterCr:
      if (b == kNul || b == kLf) {
        state_ = State::kData;
        break;
      }
      [[fallthrough]];
    case State::kData:
      if (b == kIac) {
        // resume_ keeps kAfterCr when a command follows a CR. So CR IAC NOP NUL still drops the
        // NUL.
        resume_ = state_;
        state_ = State::kIac;
      } else {
        data.push_back({b, 0});
        state_ = b == kCr ? State::kAfterCr : State::kData;
      }
      break;
    case State::kIac:
      AfterIac(b, data);
      break;
    case State::kOption:
      // The request is handed back to the caller rather than answered here, since the answer
      // depends on the option state held outside the decoder.
      requests.push_back({command_, b});
      state_ = resume_;
      break;
    case State::kSub:
      if (b == kIac)
        state_ = State::kSubIac;
      else
        SubnegotiationByte(b);
      break;
    case State::kSubIac:
      if (b == kSe)
        SubnegotiationEnd();
      else if (b == kIac)
        SubnegotiationByte(b);  // an escaped FFh inside the subnegotiation
      else
        AfterIac(b, data);  // a sender that forgot IAC SE
      break;
  }
}

void TelnetDecoder::SubnegotiationByte(uint8_t b) {
  // Only the first five bytes are stored, but every byte is counted. Past the limit the decoder
  // returns to data, and the rest is read as data.
  if (subLength_ < sub_.size()) sub_[subLength_] = b;
  state_ = ++subLength_ > kSubnegotiationLimit ? resume_ : State::kSub;
}

// NAWS: option, width (2 bytes), height (2 bytes), most significant first.
void TelnetDecoder::SubnegotiationEnd() {
  // Only a report of exactly five bytes counts. For example, 31 0 80 0 24 gives windowRows 24; the
  // width is not kept.
  if (subLength_ == sub_.size() && sub_[0] == kOptWindowSize) windowRows_ = sub_[3] << 8 | sub_[4];
  state_ = resume_;
}

void TelnetDecoder::AfterIac(uint8_t b, ReceiveQueue& data) {
  switch (b) {
    case kIac:
      // FFh is never CR, so plain data is the right state whatever resume_ holds.
      data.push_back({kIac, 0});
      state_ = State::kData;
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      command_ = b;
      state_ = State::kOption;
      return;
    case kSb:
      subLength_ = 0;
      state_ = State::kSub;
      return;
    case kBreak:
      data.push_back({0, kBreakReceived});
      break;
    default:
      break;  // NOP, GA, AYT and the like mean nothing to the door
  }
  state_ = resume_;
}

std::string EncodeTelnet(std::string_view data, bool binary, std::vector<size_t>* ends) {
  std::string out;
  EncodeTelnet(data, binary, out, ends);
  return out;
}

void EncodeTelnet(std::string_view data, bool binary, std::string& out, std::vector<size_t>* ends) {
  out.clear();
  if (ends) ends->clear();
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    out.push_back(static_cast<char>(b));
    if (b == kIac) {
      out.push_back(static_cast<char>(kIac));
    } else if (b == kCr && !binary && (i + 1 == data.size() || static_cast<uint8_t>(data[i + 1]) != kLf)) {
      out.push_back(static_cast<char>(kNul));
    }
    if (ends) ends->push_back(out.size());
  }
}

TelnetLine::TelnetLine(std::shared_ptr<Line> inner) : FilterLine(std::move(inner)) {
  const uint8_t offer[] = {kIac, kWill, kOptBinary,          kIac, kDo, kOptBinary,    kIac, kWill, kOptEcho,
                           kIac, kWill, kOptSuppressGoAhead, kIac, kDo, kOptWindowSize};
  // These options are marked as asked, so the caller's answers to the offer are not answered
  // again.
  options_[kOptBinary].usAsked = options_[kOptBinary].himAsked = true;
  options_[kOptWindowSize].himAsked = true;
  options_[kOptEcho].usAsked = true;
  options_[kOptSuppressGoAhead].usAsked = true;
  owed_.assign(reinterpret_cast<const char*>(offer), sizeof offer);
  FlushOwed();
  Listen();
}

TelnetOptionState TelnetLine::Option(uint8_t option) const { return options_[option]; }

int TelnetLine::ScreenRows() const {
  const int reported = decoder_.windowRows();
  return reported > 0 ? reported : inner_->ScreenRows();
}

void TelnetLine::Decode(std::span<const ReceivedByte> bytes) {
  // requests_ is reused, so it is cleared first; otherwise an earlier read's requests would be
  // answered twice.
  requests_.clear();
  decoder_.Feed(bytes, received_, requests_);
  for (const auto& r : requests_) {
    TelnetAnswer answer = AnswerOption(options_[r.option], r.command, r.option);
    options_[r.option] = answer.state;
    if (answer.reply)
      owed_ += {static_cast<char>(kIac), static_cast<char>(answer.reply), static_cast<char>(r.option)};
  }
  if (!requests_.empty()) FlushOwed();
}

size_t TelnetLine::Write(const uint8_t* data, size_t size) {
  // If pending answers cannot all go out, nothing is written, so data never overtakes them.
  if (size == 0 || !FlushOwed()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool binary = options_[kOptBinary].usEnabled;
  std::string& encoded = encoded_;
  EncodeTelnet(text, binary, encoded, nullptr);
  size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  if (sent >= encoded.size()) return size;
  // Rare: the inner line took part. Where each input byte's encoding ends
  // says how much of ours that was.
  std::vector<size_t>& ends = ends_;
  // The second pass with ends runs only on a partial write, keeping the common path to one
  // encoding.
  EncodeTelnet(text, binary, encoded, &ends);
  return TakenOfPartialWrite(sent);
}

}  // namespace lex::serial::line
