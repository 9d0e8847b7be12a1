// The progress window's Win32 dialog, checked on the running window: the
// template's controls (ids, classes, texts, styles, positions in dialog
// units), the bar's range and position, the percentage text, and that OK
// and Cancel leave it open.
#include <gtest/gtest.h>

#include <string>

#include "ui/progress_window.h"
#include "ui/win32/progress_resources.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

namespace ui {
namespace {

constexpr char kDialogClass[] = "#32770";

BOOL CALLBACK TakeProgressDialog(HWND window, LPARAM out) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != kDialogClass || GetDlgItem(window, IDC_PROGRESS_BAR) == nullptr) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

// The progress dialog this thread owns, if any.
HWND FindProgressDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), TakeProgressDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string TextOf(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(progress_.CreateModeless(), 1);
    dialog_ = FindProgressDialog();
    ASSERT_NE(dialog_, nullptr);
  }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  std::string Percent() const { return TextOf(Item(IDC_PROGRESS_PERCENT)); }
  int BarPos() const { return static_cast<int>(SendMessageA(Item(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0)); }
  PBRANGE BarRange() const {
    PBRANGE range{};
    SendMessageA(Item(IDC_PROGRESS_BAR), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range;
  }

  CProgressWindow progress_;
  HWND dialog_ = nullptr;
};

TEST_F(ProgressDialogTest, WindowMatchesTemplate) {
  LONG style = GetWindowLongA(dialog_, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | DS_MODALFRAME), WS_POPUP | WS_VISIBLE | DS_MODALFRAME);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), 0) << "no caption bar, no system menu";
  EXPECT_EQ(TextOf(dialog_), "Progress");

  RECT size = {0, 0, 231, 59};
  MapDialogRect(dialog_, &size);
  RECT client;
  GetClientRect(dialog_, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  struct Control {
    int id;
    const char* window_class;
    const char* text;
    RECT units;  // left, top, width, height in dialog units
  } controls[] = {
      {IDCANCEL, "Button", "Cancel", {174, 7, 50, 14}},
      {IDC_PROGRESS_BAR, "msctls_progress32", "Progress1", {15, 34, 202, 13}},
      {IDC_PROGRESS_PERCENT, "Static", " 0 %", {106, 23, 18, 8}},
      {IDC_PROGRESS_LABEL, "Static", "", {13, 7, 158, 8}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.id);
    HWND item = Item(c.id);
    ASSERT_NE(item, nullptr);
    EXPECT_STRCASEEQ(ClassOf(item).c_str(), c.window_class);
    EXPECT_EQ(TextOf(item), c.text);
    EXPECT_EQ(IsWindowVisible(item) != 0, c.id != IDCANCEL);

    // The dialog manager converts origin and size each on its own.
    RECT expected = c.units;
    MapDialogRect(dialog_, &expected);
    RECT actual;
    GetWindowRect(item, &actual);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
  }
  // Created with the bar's standard range.
  EXPECT_EQ(BarRange().iLow, 0);
  EXPECT_EQ(BarRange().iHigh, 100);
  EXPECT_EQ(BarPos(), 0);
}

// The template as compiled into the executable: exact styles (controls may
// change their own at run time, as the progress bar does with its border),
// language, font.
TEST(ProgressDialogTemplate, StylesAndFont) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                MAKEINTRESOURCEA(IDD_PROGRESS),
                                MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_NE(found, nullptr);
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(words, nullptr);
  auto dword = [&](size_t at) { return DWORD{words[at]} | DWORD{words[at + 1]} << 16; };
  // Skips a name-or-ordinal field at words[at], returning the index after it.
  auto skip = [&](size_t at, std::u16string* text = nullptr) {
    if (words[at] == 0xFFFF) return at + 2;
    while (words[at] != 0) {
      if (text != nullptr) text->push_back(static_cast<char16_t>(words[at]));
      ++at;
    }
    return at + 1;
  };
  EXPECT_EQ(dword(0), DWORD{WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT});
  EXPECT_EQ(dword(2), 0u);  // extended style
  ASSERT_EQ(words[4], 4);   // controls
  EXPECT_EQ(words[7], 231);
  EXPECT_EQ(words[8], 59);
  size_t at = skip(skip(skip(9)));  // menu, class, title
  EXPECT_EQ(words[at], 9);          // points
  std::u16string font;
  at = skip(at + 1, &font);
  EXPECT_EQ(font, u"\u5B8B\u4F53");

  const DWORD styles[] = {
      WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON,  // Cancel, hidden
      WS_CHILD | WS_VISIBLE | WS_BORDER,         // bar, no bar styles
      WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT,
      WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT,
  };
  const WORD ids[] = {IDCANCEL, IDC_PROGRESS_BAR, IDC_PROGRESS_PERCENT, IDC_PROGRESS_LABEL};
  for (int i = 0; i < 4; ++i) {
    at = (at + 1) & ~size_t{1};  // items start on a DWORD boundary
    EXPECT_EQ(dword(at), styles[i]) << i;
    EXPECT_EQ(words[at + 8], ids[i]) << i;
    at = skip(skip(at + 9));                 // class, text
    at += 1 + (words[at] + 1) / 2;           // creation data
  }

  char title[32] = "";
  EXPECT_GT(LoadStringA(module, IDS_PROGRESS_TITLE, title, sizeof title), 0);
  EXPECT_STREQ(title, "Progress");
}

TEST_F(ProgressDialogTest, PositionsMoveBarAndText) {
  progress_.SetRange(0, 7);
  progress_.ShowWindow();
  EXPECT_EQ(Percent(), " 0 %");
  const char* expected[] = {"0%", "14%", "28%", "42%", "57%", "71%", "85%", "100%"};
  for (int pos = 0; pos <= 7; ++pos) {
    progress_.SetPosition(pos);
    EXPECT_EQ(Percent(), expected[pos]) << pos;
    EXPECT_EQ(BarPos(), pos);
  }
}

TEST_F(ProgressDialogTest, BarTakesLow16BitsOfRange) {
  progress_.SetRange(0, 70000);
  EXPECT_EQ(BarRange().iHigh, 4464);
  progress_.SetPosition(0);
  progress_.SetPosition(35000);
  EXPECT_EQ(Percent(), "50%");
  EXPECT_EQ(BarPos(), 4464);
  progress_.SetPosition(70000);
  EXPECT_EQ(Percent(), "100%");
}

TEST_F(ProgressDialogTest, EnterEscapeAndCancelChangeNothing) {
  progress_.SetRange(0, 10);
  progress_.SetPosition(3);
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    PostMessageA(Item(IDC_PROGRESS_BAR), WM_KEYDOWN, key, 0);
  }
  PostMessageA(dialog_, WM_COMMAND, IDOK, 0);
  PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
  PostMessageA(dialog_, WM_CLOSE, 0, 0);  // what Alt+F4 would send
  progress_.SetPosition(4);               // pumps the messages above
  EXPECT_TRUE(IsWindow(dialog_));
  EXPECT_TRUE(IsWindowVisible(dialog_));
  EXPECT_EQ(Percent(), "40%");
  EXPECT_TRUE(progress_.DestroyWindow());
  EXPECT_FALSE(IsWindow(dialog_));
}

}  // namespace
}  // namespace ui
