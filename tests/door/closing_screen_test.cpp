// The sample board's closing screens hold the caller's first name; the box
// around them must keep its right edge whatever the name's length.
#include <gtest/gtest.h>

#include "kit/output/display_file.h"
#include "tests/kit/kit_fixture.h"

namespace lex {
namespace {

// The column of the last box-drawing edge (║ ╗ ╝) on each row that has one.
std::vector<int> RightEdges(const console::Console& console) {
  std::vector<int> edges;
  for (int row = 0; row < console::kRows; ++row) {
    for (int col = console::kColumns - 1; col >= 0; --col) {
      const uint8_t ch = console.grid()[static_cast<std::size_t>(row * console::kColumns + col)].ch;
      if (ch == 0xBA || ch == 0xBB || ch == 0xBC) {
        edges.push_back(col);
        break;
      }
    }
  }
  return edges;
}

TEST(SampleClosingScreen, BoxStaysAlignedWhateverTheName) {
  for (float graphics : {0.0f, 1.0f}) {
    for (const char* name : {"AL", "JOHN", "BARTHOLOMEW-MAXIMILIAN"}) {
      testing::KitFixture k;
      k.kit.session.graphicsMode = GraphicsModeOf(graphics);
      k.kit.session.firstName = name;
      ShowFile(k.kit, std::string(LEX_SOURCE_DIR) + "/examples/LEXOR", FileVariant::kGraphicsIfAnsi,
               Paging::kContinuous, AtEnd::kNothing);
      const std::string shown = k.MainText();
      EXPECT_NE(shown.find(graphics == 1 ? "Thank you for reading, " : "Thank you for reading at "),
                std::string::npos)
          << shown;
      auto edges = RightEdges(k.console);
      if (graphics == 0) {
        EXPECT_TRUE(edges.empty()) << shown;
        continue;
      }
      ASSERT_EQ(edges.size(), 5u) << name << "\n" << shown;
      for (int edge : edges) EXPECT_EQ(edge, edges.front()) << name << "\n" << shown;
    }
  }
}

}  // namespace
}  // namespace lex
