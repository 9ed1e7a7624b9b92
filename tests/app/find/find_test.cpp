// The buffer search window over the main window's grid: patterns typed as
// hex values or text, in byte and word mode, hits highlighted and scrolled
// into view, and what ends a search.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/FindFrm.h"
#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class FindTest : public GridTest {
 protected:
  // A 256-byte chip (25LC020A) or the one named, the window shown.
  void Open(const char* chip = "25LC020A") {
    StartWindows();
    Select("SPI", "Microchip", chip);
    form->SearchClick(form->mnSearch);
    ASSERT_TRUE(FindForm->Visible());
  }
  void Search(const char* text, int mode = 0) {
    if (FindForm->Mode->ItemIndex() != mode) {
      FindForm->Mode->SetItemIndex(mode);
      FindForm->ModeClick(FindForm->Mode);
    }
    FindForm->FText->SetText(A(text));
  }
  void Find() { FindForm->FindBtn->Click(); }
  std::string StatusText() const { return U8(FindForm->StatusBar->SimpleText()); }
  // Highlighted cells, or -1 when none.
  int HitStart() const { return form->HighlightOn ? form->HighlightStart : -1; }
  // Bytes into the buffer as the program changes it: the grid refreshed.
  void Put(int at, std::initializer_list<int> bytes) {
    for (int b : bytes) form->DataBuf[at++] = static_cast<unsigned char>(b);
    form->RefreshGrid();
  }
  // Moves the grid cursor to a data cell (0-based cell index in the row).
  void Cursor(int cell, int row) {
    form->DGrid->SetCol(cell + 1);
    form->DGrid->SetRow(row + 1);
  }
};

TEST_F(FindTest, HexPatternsAreFoundFromTheCursorOnOverlappingHitsIncluded) {
  Open();
  Put(0x10, {0x33, 0x55, 0xAA});
  Put(0x40, {0x33, 0x33, 0x33});
  Put(0xFD, {0x12, 0x34, 0x56});
  struct Case {
    const char* text;
    int mode, cursorCell, cursorRow;
    std::vector<int> hits;  // unit index of each click's hit; -1 = not found
  };
  const Case cases[] = {
      {"33,55,AA", 0, 0, 0, {0x10, -1, 0x10}},
      {"33,55,AA", 0, 1, 1, {-1}},             // the cursor is past it
      {"33,33", 0, 0, 4, {0x40, 0x41, -1}},    // the second hit overlaps the first
      {" 12 , 34,56 ", 0, 0, 0, {0xFD, -1}},   // ends exactly at the last byte
      {",,33,,55,", 0, 0, 0, {0x10, -1}},      // empty items add nothing
      {"1233", 0, 0, 0, {0x10, 0x40}},         // the low 8 bits of an item
      {"3U", 1, 0, 0, {0x10, -1}},              // text: "3U" = 33 55
  };
  for (const Case& c : cases) {
    Search(c.text, c.mode);
    Cursor(c.cursorCell, c.cursorRow);
    for (int expected : c.hits) {
      Find();
      EXPECT_EQ(HitStart(), expected) << c.text;
      if (expected >= 0) {
        EXPECT_EQ(StatusText(), std::string(Format("一致アドレス:%06X", expected)));
        EXPECT_GT(form->HighlightLength, 0);
      } else {
        EXPECT_EQ(StatusText(), "データは見つかりませんでした。") << c.text;
      }
    }
  }
}

TEST_F(FindTest, WordModeComparesWholeWordsAtEvenOffsets) {
  Open();
  SetDataMode(1);
  Put(0x21, {0x34, 0x12});  // odd offset: no word
  Put(0x40, {0x34, 0x12, 0x78, 0x56});
  Put(0x80, {'A', 0, 'B', 0});
  Put(0xA0, {0xB1, 0xFF});
  struct Case {
    const char* text;
    int mode;
    int hit, length;  // in words
  };
  const Case cases[] = {
      {"1234", 0, 0x20, 1},    {"1234,5678", 0, 0x20, 2}, {"34", 0, -1, 0},
      {"AB", 1, 0x40, 2},      {"ｱ", 1, 0x50, 1},  // a text byte is a word, sign-extended: B1 FF
  };
  for (const Case& c : cases) {
    Search(c.text, c.mode);
    Cursor(0, 0);
    Find();
    EXPECT_EQ(HitStart(), c.hit) << c.text;
    if (c.hit >= 0) {
      EXPECT_EQ(form->HighlightLength, c.length) << c.text;
    }
  }
}

TEST_F(FindTest, WordPatternsStopAt128Words) {
  // 127 to 129 and 256 items: never more than the 256 pattern bytes.
  struct Case {
    int items;
    bool word;
    int bytes;
  };
  const Case cases[] = {{127, true, 254}, {128, true, 256}, {129, true, 256}, {256, true, 256},
                        {256, false, 256}, {257, false, 256}};
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < c.items; ++i) text += (i ? "," : "") + std::string(Format("%X", 0x1100 + i));
    unsigned char pattern[TFindForm::kMaxPattern + 8];
    std::fill_n(pattern, sizeof pattern, 0xEE);
    EXPECT_EQ(TFindForm::BuildPattern(text, false, c.word, pattern), c.bytes) << c.items;
    EXPECT_EQ(pattern[TFindForm::kMaxPattern], 0xEE) << c.items;
    // The last word kept is the last item or item 127, high byte 0x11.
    if (c.word) {
      EXPECT_EQ(pattern[c.bytes - 1], 0x11) << c.items;
      EXPECT_EQ(pattern[c.bytes - 2], std::min(c.items, 128) - 1) << c.items;
    }
  }
  // Through the window: 129 words searched as their first 128.
  Open("25LC040A");
  SetDataMode(1);
  for (int i = 0; i < 128; ++i) Put(0x100 + 2 * i, {i, 0x11});
  std::string text;
  for (int i = 0; i < 129; ++i) text += (i ? "," : "") + std::string(Format("%X", 0x1100 + i));
  Search(text.c_str());
  Cursor(0, 0);
  Find();
  EXPECT_EQ(HitStart(), 0x80);
  EXPECT_EQ(form->HighlightLength, 128);
  // A text of 300 characters in word mode, the same cap.
  Search(std::string(300, 'x').c_str(), 1);
  Find();
  EXPECT_EQ(StatusText(), "データは見つかりませんでした。");
  EXPECT_EQ(FindForm->PatternLength, 256);
}

TEST_F(FindTest, TheKeyFilterKeepsHexDigitsAndCommasInBinaryMode) {
  Open();
  struct Case {
    int mode;
    char in, out;
  };
  const Case cases[] = {{0, 'g', 0}, {0, 'a', 'A'}, {0, 'F', 'F'}, {0, ',', ','}, {0, ' ', 0},
                        {0, '\b', '\b'}, {0, '\x82', 0}, {1, 'g', 'g'}, {1, ' ', ' '}};
  for (const Case& c : cases) {
    FindForm->Mode->SetItemIndex(c.mode);
    char key = c.in;
    FindForm->FTextKeyPress(FindForm->FText, key);
    EXPECT_EQ(key, c.out) << c.mode << " " << static_cast<int>(c.in);
  }
  // Typed into the edit as the operator does.
  FindForm->Mode->SetItemIndex(0);
  FindForm->FText->SetText("");
  ShowActive(FindForm);
  FindForm->FText->SetFocus();
  QTest::keyClicks(FindForm->FText->Widget(), "3g3,a");
  EXPECT_EQ(FindForm->FText->Text(), "33,A");
}

TEST_F(FindTest, NoPatternAndPastedTextThatIsNoNumberAreRefused) {
  Open();
  Put(0x10, {0x33});
  for (const char* text : {"", ",, ,", "33,G1", "0x33"}) {
    Search(text);
    Find();
    EXPECT_EQ(StatusText(), "検索データがありません。") << text;
    EXPECT_EQ(HitStart(), -1) << text;
    EXPECT_EQ(FindForm->Position, -1) << text;
  }
}

TEST_F(FindTest, AHitFarDownScrollsTheGridAndANewTextStartsAgain) {
  Open("25LC256");
  Put(0x5000, {0xC3, 0x3C});
  Search("C3,3C");
  Cursor(0, 0);
  Find();
  ASSERT_EQ(HitStart(), 0x5000);
  EXPECT_EQ(form->DGrid->TopRow(), 0x500 - 4);
  EXPECT_EQ(Cell(1, 0x500 + 1), "C3");
  // Changing the text or the mode, closing the window: the next click starts
  // at the cursor again.
  FindForm->FText->SetText(A("C3,3c"));
  EXPECT_EQ(FindForm->Position, -1);
  Find();
  EXPECT_EQ(HitStart(), 0x5000);
  FindForm->ModeClick(FindForm->Mode);
  EXPECT_EQ(FindForm->FText->Text(), "");
  EXPECT_EQ(HitStart(), -1);
  Search("C3,3C");
  Find();
  FindForm->CloseBtn->Click();
  EXPECT_FALSE(FindForm->Visible());
  EXPECT_EQ(HitStart(), -1);
  EXPECT_EQ(FindForm->Position, -1);
  EXPECT_EQ(StatusText(), "");
}

TEST_F(FindTest, ADataModeSwitchEndsTheSearchAndTheNextFindBuildsItsPattern) {
  // A pattern kept across the switch would be searched with the other
  // unit's step and give a hit of the wrong length.
  struct Case {
    const char* text;
    int from, to;        // data modes
    int first, second;   // units hit before and after the switch
    int length;          // in units, after the switch
  };
  const Case cases[] = {
      {"34", 0, 1, 0x20, 0x20, 1},    // word 0034: the bytes 34 00 at 0x40
      {"1234", 1, 0, 0x10, 0x20, 1},  // byte 34: the first one from the cursor
  };
  Open();
  Put(0x20, {0x34, 0x12, 0x34, 0x77});
  Put(0x40, {0x34, 0x00});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetDataMode(c.from);
    form->SearchClick(form->mnSearch);
    Search(c.text);
    Cursor(0, 0);
    Find();
    ASSERT_EQ(HitStart(), c.first);
    SetDataMode(c.to);
    EXPECT_EQ(FindForm->Position, -1);
    EXPECT_EQ(HitStart(), -1);
    Cursor(0, 1);
    Find();
    EXPECT_EQ(HitStart(), c.second);
    EXPECT_EQ(form->HighlightLength, c.length);
    EXPECT_EQ(StatusText(), std::string(Format("一致アドレス:%06X", c.second)));
    FindForm->CloseBtn->Click();
  }
}

TEST_F(FindTest, AChipChangeEndsTheSearchAndABusyOperationStopsIt) {
  Open();
  Put(0x10, {0x33, 0x33});
  Search("33");
  Cursor(0, 0);
  Find();
  ASSERT_EQ(HitStart(), 0x10);
  Choose(form->cbDevice, "25LC040A");
  EXPECT_EQ(FindForm->Position, -1);
  EXPECT_EQ(HitStart(), -1);
  // The same text on the new chip starts at its cursor.
  Put(0x30, {0x33});
  Cursor(0, 0);
  Find();
  EXPECT_EQ(HitStart(), 0x30);
  // While an operation runs the button does nothing.
  {
    TMainForm::OperationWait wait(form);
    const int before = FindForm->Position;
    Find();
    EXPECT_EQ(FindForm->Position, before);
    EXPECT_EQ(HitStart(), 0x30);
  }
  Find();
  EXPECT_EQ(StatusText(), "データは見つかりませんでした。");
}

}  // namespace
