/*
 * Builds and reads the screen-save file's bytes: a marker byte, three little-endian 16-bit words
 * (segment, offset 0, data length), then each cell's character and attribute in grid order.
 * SaveScreen writes that image over the file; RestoreScreen reads it back and takes it only when
 * its size is exact and every header field matches, including this session's screen segment.
 */
#include "kit/input/screen_save.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace lex {

namespace {

constexpr uint8_t kScreenSaveMark = 0xFD;

// Low byte first: 0x1234 is stored as 0x34 then 0x12, which WordAt reads back.
void PutWord(std::string& out, uint16_t word) {
  out += static_cast<char>(word & 0xFF);
  out += static_cast<char>(word >> 8);
}

uint16_t WordAt(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint16_t ScreenSegment(const DoorKit& kit) { return static_cast<uint16_t>(kit.session.screenSegment); }

}  // namespace

std::string ScreenSaveImage(const console::Grid& grid, uint16_t segment) {
  std::string image;
  image.reserve(kScreenSaveHeaderBytes + kScreenSaveDataBytes);
  image += static_cast<char>(kScreenSaveMark);
  PutWord(image, segment);
  PutWord(image, 0);  // offset within the segment
  PutWord(image, static_cast<uint16_t>(kScreenSaveDataBytes));
  for (const console::Cell& cell : grid) {
    image += static_cast<char>(cell.ch);
    image += static_cast<char>(cell.attr);
  }
  return image;
}

bool ScreenFromImage(std::string_view image, uint16_t segment, console::Grid& grid) {
  if (image.size() != kScreenSaveHeaderBytes + kScreenSaveDataBytes) return false;
  if (static_cast<uint8_t>(image[0]) != kScreenSaveMark || WordAt(image, 1) != segment ||
      WordAt(image, 3) != 0 || WordAt(image, 5) != kScreenSaveDataBytes)
    return false;
  std::string_view cells = image.substr(kScreenSaveHeaderBytes);
  for (std::size_t i = 0; i < grid.size(); ++i)
    grid[i] = {static_cast<uint8_t>(cells[2 * i]), static_cast<uint8_t>(cells[2 * i + 1])};
  return true;
}

bool SaveScreen(DoorKit& kit) {
  std::string image = ScreenSaveImage(kit.console.grid(), ScreenSegment(kit));
  std::ofstream out(kScreenSaveFile, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  // Closing flushes the buffer, so a failed open, write or flush all show up here.
  return !out.fail();
}

bool RestoreScreen(DoorKit& kit) {
  std::string image(kScreenSaveHeaderBytes + kScreenSaveDataBytes + 1, '\0');  // one more shows a longer file
  std::ifstream in(kScreenSaveFile, std::ios::binary);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  // gcount is what was actually read; a missing file gives 0 bytes, which ScreenFromImage refuses
  // by size.
  image.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  in.close();
  bool restored = ScreenFromImage(image, ScreenSegment(kit), kit.console.grid());
  if (restored) kit.console.MarkChanged();
  // The file is deleted even when the image was refused, so it never survives the shell.
  std::remove(kScreenSaveFile);
  return restored;
}

}  // namespace lex
