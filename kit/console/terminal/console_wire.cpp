/*
 * Builds and reads the frames of the console wire: one type byte, a four-byte little-endian
 * payload length, then the payload. Size and shell-end payloads are two little-endian 32-bit
 * numbers; a shell request is the path and folder joined by one NUL. FrameReader buffers fed bytes
 * and hands out whole frames in order, keeping an offset to the first unread one instead of
 * erasing after each frame.
 */
#include "kit/console/terminal/console_wire.h"

namespace lex::console::wire {

namespace {

// Low byte first: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t U32At(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  // Going through uint8_t keeps a byte above 0x7F from sign-extending into the upper bits; callers
  // check that four bytes exist at `at`.
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return v;
}

// Size and ShellEnd are both two 32-bit numbers.
std::string TwoNumbers(uint32_t first, uint32_t second) {
  std::string out;
  PutU32(out, first);
  PutU32(out, second);
  return out;
}

bool ReadTwoNumbers(std::string_view payload, uint32_t& first, uint32_t& second) {
  if (payload.size() != 8) return false;
  first = U32At(payload, 0);
  second = U32At(payload, 4);
  return true;
}

}  // namespace

std::string Frame(Type type, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderBytes + payload.size());
  out += static_cast<char>(type);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string EncodeSize(Size size) {
  return TwoNumbers(static_cast<uint32_t>(size.rows), static_cast<uint32_t>(size.columns));
}

bool DecodeSize(std::string_view payload, Size& size) {
  uint32_t rows = 0, columns = 0;
  if (!ReadTwoNumbers(payload, rows, columns)) return false;
  // Bounding both numbers keeps the cast to int positive.
  if (rows == 0 || columns == 0 || rows > 10'000 || columns > 10'000) return false;
  size = {static_cast<int>(rows), static_cast<int>(columns)};
  return true;
}

std::string EncodeShellRequest(const ShellRequest& request) {
  return request.shellPath + '\0' + request.folder;
}

bool DecodeShellRequest(std::string_view payload, ShellRequest& request) {
  const size_t nul = payload.find('\0');
  // An empty shell path is refused, while an empty folder is accepted.
  if (nul == std::string_view::npos || nul == 0) return false;
  request.shellPath = std::string(payload.substr(0, nul));
  request.folder = std::string(payload.substr(nul + 1));
  return request.folder.find('\0') == std::string::npos;
}

std::string EncodeShellEnd(ShellEnd end) {
  return TwoNumbers(static_cast<uint32_t>(end.status), static_cast<uint32_t>(end.error));
}

bool DecodeShellEnd(std::string_view payload, ShellEnd& end) {
  uint32_t status = 0, error = 0;
  if (!ReadTwoNumbers(payload, status, error)) return false;
  // A status of -1 survives the trip: it was sent as 0xFFFFFFFF and casts back to -1.
  end = {static_cast<int32_t>(status), static_cast<int32_t>(error)};
  return true;
}

void FrameReader::Feed(std::string_view bytes) {
  if (bad_) return;
  // Drop what has been read before the buffer grows again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

bool FrameReader::Next(Type& type, std::string& payload) {
  if (bad_) return false;
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.size() < kHeaderBytes) return false;
  const uint32_t length = U32At(rest, 1);
  // Checked before waiting for the payload, so a huge announced length cannot make the buffer
  // grow; bad_ stays set and later Feed calls are ignored.
  if (length > kMaxPayload) {
    bad_ = true;
    buffer_.clear();
    start_ = 0;
    return false;
  }
  if (rest.size() < kHeaderBytes + length) return false;
  type = static_cast<Type>(rest[0]);
  payload.assign(rest.substr(kHeaderBytes, length));
  start_ += kHeaderBytes + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

}  // namespace lex::console::wire
