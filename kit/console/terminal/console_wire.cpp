#include "kit/console/terminal/console_wire.h"

namespace lex::console::wire {

namespace {

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t U32At(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return v;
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
  std::string out;
  PutU32(out, static_cast<uint32_t>(size.rows));
  PutU32(out, static_cast<uint32_t>(size.columns));
  return out;
}

bool DecodeSize(std::string_view payload, Size& size) {
  if (payload.size() != 8) return false;
  const uint32_t rows = U32At(payload, 0), columns = U32At(payload, 4);
  if (rows == 0 || columns == 0 || rows > 10'000 || columns > 10'000) return false;
  size = {static_cast<int>(rows), static_cast<int>(columns)};
  return true;
}

std::string EncodeShellRequest(const ShellRequest& request) {
  return request.shellPath + '\0' + request.folder;
}

bool DecodeShellRequest(std::string_view payload, ShellRequest& request) {
  const size_t nul = payload.find('\0');
  if (nul == std::string_view::npos || nul == 0) return false;
  request.shellPath = std::string(payload.substr(0, nul));
  request.folder = std::string(payload.substr(nul + 1));
  return request.folder.find('\0') == std::string::npos;
}

std::string EncodeShellEnd(ShellEnd end) {
  std::string out;
  PutU32(out, static_cast<uint32_t>(end.status));
  PutU32(out, static_cast<uint32_t>(end.error));
  return out;
}

bool DecodeShellEnd(std::string_view payload, ShellEnd& end) {
  if (payload.size() != 8) return false;
  end = {static_cast<int32_t>(U32At(payload, 0)), static_cast<int32_t>(U32At(payload, 4))};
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
