/*
 * Checks a progress window's text, bar values and return values, and the line a terminal draws for
 * it. Most window tests give the window a face that appends each call to a log, so both the view
 * and the order of calls to the face can be compared. A window must be created before positions
 * have an effect, and its range is set before the positions that are measured against it. The
 * terminal tests format hand-made views directly, then run a whole window into a temporary file
 * and read back the bytes.
 */
#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/terminal_face.h"

namespace ui {
namespace {

// A face that records what it was shown.
class RecordingFace final : public ProgressFace {
 public:
  explicit RecordingFace(std::vector<std::string>* log) : log_(log) {}
  void Open(const ProgressView& view) override { log_->push_back("open " + view.text); }
  void Update(const ProgressView& view) override { log_->push_back(view.text); }
  void ProcessMessages() override { log_->push_back("pump"); }
  void Close() override { log_->push_back("close"); }

 private:
  // Not owned. Each test declares its log before the window, so the log is destroyed after it and
  // calls made while the window goes away still have a target.
  std::vector<std::string>* log_;
};

struct Step {
  int pos;
  const char* text;
};

// The steps run in order on one window, so each starts from the state the previous one left.
struct RangeCase {
  int low;
  int high;
  std::vector<Step> steps;
};

TEST(ProgressWindow, PercentageFollowsThePositions) {
  // Fractions are cut toward zero: 5 of 0..7 is 71.4 and shows 71%, and -1 of 0..3 shows -33%. A
  // position below the low bound goes negative: 5 in 10..20 is -5 * 100 / 10 = -50. For 300 of 200
  // the result is 150, shown as 50%.
  const RangeCase cases[] = {
      {0, 7, {{0, "0%"}, {1, "14%"}, {2, "28%"}, {3, "42%"}, {4, "57%"}, {5, "71%"}, {6, "85%"},
              {7, "100%"}}},
      // The end shows 100; beyond it the percentage wraps around.
      {0, 200, {{199, "99%"}, {200, "100%"}, {300, "50%"}, {400, "0%"}, {401, "0%"}}},
      {10, 20, {{10, "0%"}, {15, "50%"}, {20, "100%"}, {5, "-50%"}}},
      {0, 3, {{-1, "-33%"}, {1, "33%"}}},
      {0, 70000, {{0, "0%"}, {35000, "50%"}, {70000, "100%"}}},
      // Wide arithmetic where 32 bits would overflow.
      {0, 2000000000, {{1000000000, "50%"}, {2000000000, "100%"}}},
  };
  for (const RangeCase& c : cases) {
    std::vector<std::string> log;
    CProgressWindow window(0, std::make_unique<RecordingFace>(&log));
    ASSERT_EQ(window.CreateModeless(), 1);
    window.SetRange(c.low, c.high);
    window.ShowWindow();
    for (const Step& step : c.steps) {
      window.SetPosition(step.pos);
      EXPECT_EQ(window.view().text, step.text) << c.low << ".." << c.high << " at " << step.pos;
    }
  }
}

TEST(ProgressWindow, TextBeforeTheFirstPositionAndWrittenOnlyWhenItChanges) {
  std::vector<std::string> log;
  CProgressWindow window(0, std::make_unique<RecordingFace>(&log));
  EXPECT_FALSE(window.has_window());
  window.CreateModeless();
  EXPECT_EQ(window.view().text, " 0 %");
  EXPECT_EQ(window.view().title, "Progress");
  window.SetRange(0, 1000);
  EXPECT_EQ(window.view().text, " 0 %");
  EXPECT_EQ(window.text_writes(), 0);

  // The initial " 0 %" differs from the computed "0%", so even position 0 counts as a first write.
  window.SetPosition(0);
  EXPECT_EQ(window.view().text, "0%");
  EXPECT_EQ(window.text_writes(), 1);
  window.SetPosition(0);
  window.SetPosition(5);  // still 0%
  EXPECT_EQ(window.text_writes(), 1);
  // 10 * 100 / 1000 = 1, the first position here whose text differs from "0%".
  window.SetPosition(10);
  EXPECT_EQ(window.text_writes(), 2);

  // Messages are processed before each move.
  EXPECT_EQ(log.front(), "open  0 %");
  EXPECT_EQ(log[log.size() - 2], "pump");
  EXPECT_EQ(log.back(), "1%");
  EXPECT_TRUE(window.DestroyWindow());
  EXPECT_EQ(log.back(), "close");
  EXPECT_FALSE(window.DestroyWindow());
}

TEST(ProgressWindow, BarTakesSixteenBitBoundsAndPreviousPosition) {
  std::vector<std::string> log;
  CProgressWindow window(0, std::make_unique<RecordingFace>(&log));
  window.CreateModeless();
  EXPECT_EQ(window.view().bar_low, 0);
  EXPECT_EQ(window.view().bar_high, 100);
  window.SetRange(0, 70000);
  // 70000 - 65536 = 4464: the bar keeps the low 16 bits of the bound, while the percentage still
  // uses the full range.
  EXPECT_EQ(window.view().bar_high, 4464);
  EXPECT_EQ(window.SetPosition(4000), 0);
  EXPECT_EQ(window.SetPosition(5000), 4000);
  EXPECT_EQ(window.view().bar_pos, 4464);  // full long before the end
  EXPECT_EQ(window.view().text, "7%");
  // The return value is the bar's previous position, already held at 4464, and not the 5000 that
  // was passed in.
  EXPECT_EQ(window.SetPosition(70000), 4464);
  EXPECT_EQ(window.view().text, "100%");

  struct Case {
    int bound;
    int bar;
  } bounds[] = {{0, 0}, {65535, 65535}, {65536, 0}, {70000, 4464}, {-1, 65535}};
  // -1 has all its low 16 bits set, hence 65535.
  for (const Case& c : bounds) EXPECT_EQ(ProgressBarBound(c.bound), c.bar) << c.bound;
}

TEST(ProgressWindow, EqualBoundsOrNoWindowDoNothing) {
  std::vector<std::string> log;
  CProgressWindow window(0, std::make_unique<RecordingFace>(&log));
  window.SetRange(0, 5);
  EXPECT_EQ(window.SetPosition(3), 0);  // no window yet
  EXPECT_TRUE(log.empty());

  window.CreateModeless();
  EXPECT_EQ(window.CreateModeless(), 0);  // one window per object
  window.SetRange(4, 4);
  // Taken after SetRange, so the comparison below covers the two moves alone: with equal bounds
  // they neither pump messages nor update the face.
  size_t seen = log.size();
  window.SetPosition(4);
  window.SetPosition(9);
  EXPECT_EQ(log.size(), seen);
  EXPECT_EQ(window.view().text, " 0 %");
  EXPECT_EQ(window.text_writes(), 0);
}

TEST(ProgressWindow, OtherTitleIdsHaveNoText) {
  std::vector<std::string> log;
  CProgressWindow window(7, std::make_unique<RecordingFace>(&log));
  // The title is there from construction, without CreateModeless.
  EXPECT_EQ(window.view().title, "");
}

TEST(TerminalFace, LineShowsLabelBarPercentageAndCount) {
  ProgressView view;
  view.title = "Progress";
  view.text = " 0 %";
  // The bar is 30 cells wide and the text is padded on the left to four characters, so 7 of 14
  // fills 15 cells and "50%" gains a space.
  EXPECT_EQ(TerminalFace::Line(view), "Progress [..............................]  0 % 0/100");
  view.range_high = 14;
  view.bar_high = 14;
  view.pos = 7;
  view.bar_pos = 7;
  view.text = "50%";
  EXPECT_EQ(TerminalFace::Line(view), "Progress [###############...............]  50% 7/14");
  view.pos = view.bar_pos = 14;
  view.text = "100%";
  EXPECT_EQ(TerminalFace::Line(view), "Progress [##############################] 100% 14/14");
}

TEST(TerminalFace, DrawsInPlaceAndEndsTheLine) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The inner scope destroys the window and its face before the file is read, so output written
    // on the way out is included.
    CProgressWindow window(0, std::make_unique<TerminalFace>(out));
    window.CreateModeless();
    window.SetRange(0, 2);
    window.SetPosition(0);
    window.SetPosition(2);
  }
  std::string text;
  // C requires a repositioning call between writing a stream and reading it.
  std::rewind(out);
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) text.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(text.rfind("\r", 0), 0u);
  EXPECT_NE(text.find("\rProgress [##############################] 100% 2/2\x1b[K\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace ui
