// The entry libFuzzer calls, the same for every target.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) lex::fuzz::FuzzOne(data[0], {reinterpret_cast<const char*>(data + 1), size - 1});
  return 0;
}
