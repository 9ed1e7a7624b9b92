// The script editor's colouring and the colour settings dialog, on the real
// script window: what the rich edit shows is read back character by
// character through its selection attributes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/mainfrm/app_env.h"

using namespace apptest;
using namespace vcltest;

namespace {

// The table as the program starts with it (constant-initialised, so already
// there when this copy is made).
const std::vector<TTokenColor> kBuiltIn(TokenColors, TokenColors + 4);

class ColourTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::copy(kBuiltIn.begin(), kBuiltIn.end(), TokenColors);
  }
  void TearDown() override {
    AppTest::TearDown();
    std::copy(kBuiltIn.begin(), kBuiltIn.end(), TokenColors);
  }

  // The script window (and the dialog) as the program creates them; the
  // colour settings are read then.
  void CreateWindows() {
    Application->CreateForm(ScrForm);
    Application->CreateForm(ColorSettingForm);
    ScrForm->Show();
    Application->ProcessMessages();
  }
  // A restart: the windows go (saving their settings) and the program's
  // table starts from the built-in values again.
  void Restart() {
    delete ColorSettingForm;
    delete ScrForm;
    ColorSettingForm = nullptr;
    ScrForm = nullptr;
    std::copy(kBuiltIn.begin(), kBuiltIn.end(), TokenColors);
    CreateWindows();
  }

  TRichEdit* Scr() { return ScrForm->Scr; }

  // One letter per editor position from `from` on: '.' plain text, 'C'
  // comment, 'K' keyword, 'F' function call, '?' a format of no class; where
  // `expected` has '|' (a line break, which carries no format) '|' is copied.
  static std::string Classes(TRichEdit* edit, const TTokenColor* colors, const std::string& expected, int from = 0) {
    std::string got;
    const int start = edit->SelStart(), length = edit->SelLength();
    for (size_t p = 0; p < expected.size(); ++p) {
      if (expected[p] == '|') {
        got += '|';
        continue;
      }
      edit->SetSelStart(from + static_cast<int>(p));
      edit->SetSelLength(1);
      const TColor color = edit->SelAttributes()->Color();
      const int style = TokenStyleMask(edit->SelAttributes()->Style());
      char c = '?';
      for (int k = 0; k < 4; ++k)
        if (colors[k].Color == color && colors[k].Style == style) c = ".CKF"[k];
      got += c;
    }
    edit->SetSelStart(start);
    edit->SetSelLength(length);
    return got;
  }
  std::string Line(int line, const std::string& expected) {
    return Classes(Scr(), TokenColors, expected, Scr()->LineIndex(line));
  }

  // The colour and style of the character at a position.
  static TTokenColor At(TRichEdit* edit, int pos) {
    edit->SetSelStart(pos);
    edit->SetSelLength(1);
    return TTokenColor{edit->SelAttributes()->Color(), TokenStyleMask(edit->SelAttributes()->Style())};
  }

  // Runs the colour dialog from the script window's menu; `operate` acts on
  // the open dialog as the operator would and closes it.
  void RunDialog(const std::function<void()>& operate) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      operate();
    });
    ScrForm->mnColSet->Click();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ColorSettingForm->Visible());
  }
  // Near the left edge, where a check box has its box.
  static void Click(TControl* control) {
    QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, QPoint(8, control->Height() / 2));
  }
  static void ChooseItem(int index) {
    QListWidget* list = ColorSettingForm->ItemList->List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
  }
  static std::string Marked() {
    std::string marks;
    TPanel* swatches[16] = {
        ColorSettingForm->Panel1,  ColorSettingForm->Panel2,  ColorSettingForm->Panel3,  ColorSettingForm->Panel4,
        ColorSettingForm->Panel5,  ColorSettingForm->Panel6,  ColorSettingForm->Panel7,  ColorSettingForm->Panel8,
        ColorSettingForm->Panel9,  ColorSettingForm->Panel10, ColorSettingForm->Panel11, ColorSettingForm->Panel12,
        ColorSettingForm->Panel13, ColorSettingForm->Panel14, ColorSettingForm->Panel15, ColorSettingForm->Panel16};
    for (int i = 0; i < 16; ++i)
      if (!swatches[i]->Caption().empty())
        marks += "Panel" + std::to_string(i + 1) + "=" + swatches[i]->Caption() + " ";
    return marks;
  }
  int IniInt(const char* key, int def = -12345) const {
    return TIniFile(IniPath()).ReadInteger("ColorSetting", key, def);
  }
};

struct Case {
  const char* text;  // UTF-8
  const char* classes;
};

TEST_F(ColourTest, TokensAreColouredByTheSixRules) {
  CreateWindows();
  const Case cases[] = {
      {"/* a * b */ x", "CCCCCCCCCCC.."},
      {"s = \"if(\";", ".........."},
      {"Printf(\"// x /* y\", a);", "FFFFFF................."},
      {"Printf (", "FFFFFFF."},
      {"my_func(", "...FFFF."},
      {"else if(", "KKKKKKK."},
      {"elseif(", "FFFFFF."},
      {"x_if(", "..KK."},
      // Keywords: any case, and only before a blank, control character,
      // "(", "{", ";" or ":" (or the end of the text).
      {"WHILE(a)\twhile{ Switch;case:default break\treturn continue OnErrorCall\r\ncall for",
       "KKKKK....KKKKK..KKKKKK.KKKK.KKKKKKK.KKKKK.KKKKKK.KKKKKKKK.KKKKKKKKKKK|KKKK.KKK"},
      {"iff(x) if=1 ifx", "FFF............"},
      // A backslash skips the next character, inside a string and outside.
      {"\"a\\\"if(\" if(", ".........KK."},
      {"\\\"if(x)", "..KK..."},
      // A double-byte character is one position, and its second byte is no
      // backslash even where it has that value (ソ is 0x83 0x5C).
      {"アPrintf(\"ソ\"); if(x) // コメント", ".FFFFFF.......KK....CCCCCCC"},
      // Comments across lines, a line comment to its line's end, an open
      // block comment to the end of the text, a string to its line's end.
      {"a /* x\r\nif (y) */ if(z)\r\nb", "..CCCC|CCCCCCCCC.KK...|."},
      {"x // if(\r\nif(", "..CCCCCC|KK."},
      {"/* a\r\nif(", "CCCC|CCC"},
      {"s = \"abc\r\nif(x)", "........|KK..."},
      // A "/*" inside a string or a line comment opens nothing for the
      // lines after it.
      {"s = \"/*\";\r\nif(x)", ".........|KK..."},
      {"// a /*\r\nif(x)", "CCCCCCC|KK..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scr()->SetText(A(c.text));
    ScrForm->ColorizeText(Scr(), TokenColors, true);
    EXPECT_EQ(Classes(Scr(), TokenColors, c.classes), c.classes);
  }
}

TEST_F(ColourTest, AKeystrokeColoursTheVisibleLinesAndFindsACommentOpenAboveThem) {
  CreateWindows();
  // A comment opened on the first line and closed 200 lines further down.
  std::string text = "/* start\r\n";
  for (int i = 1; i < 200; ++i) text += "x = 1;\r\n";
  text += "end */ if(a)\r\n";
  for (int i = 201; i < 300; ++i) text += "if(b) Printf(c);\r\n";
  Scr()->SetText(A(text.c_str()));
  ASSERT_GT(Scr()->ClientHeight(), 100) << "the editor fills the window between the tool bar and the splitter";
  // Line 190 at the top of the view, the caret at its start.
  Scr()->SetSelStart(Scr()->LineIndex(280));
  Scr()->ScrollCaret();
  Scr()->SetSelStart(Scr()->LineIndex(190));
  Scr()->ScrollCaret();
  ASSERT_EQ(Scr()->FirstVisibleLine(), 190);
  ASSERT_GT(Scr()->LineAtY(Scr()->ClientHeight()), 201) << "the view shows a dozen lines";
  Scr()->SetFocus();
  QTest::keyClicks(Scr()->Memo(), "if(");
  EXPECT_EQ(Scr()->SelStart(), Scr()->LineIndex(190) + 3) << "the caret stays where typing left it";
  EXPECT_EQ(Scr()->FirstVisibleLine(), 190) << "colouring does not scroll";
  EXPECT_EQ(Line(190, "CCCCCCCCC"), "CCCCCCCCC");
  EXPECT_EQ(Line(200, "CCCCCC.KK..."), "CCCCCC.KK...");
  EXPECT_EQ(Line(201, "KK....FFFFFF...."), "KK....FFFFFF....");
  // Lines never shown were never coloured.
  EXPECT_EQ(Line(290, "KK....FFFFFF...."), "????????????????");
}

TEST_F(ColourTest, APasteThatOutgrowsTheEditorShowsTheScrollBarAndColoursTheLinesInView) {
  // Mended: the scroll-bar rule ran only on a resize, and the colouring took
  // the view from before the editor scrolled to the end of the paste.
  CreateWindows();
  QPlainTextEdit* m = Scr()->Memo();
  struct Paste {
    const char* what;
    int lines;
    bool bar;
  } const pastes[] = {{"a few lines", 3, false}, {"past the view", 300, true}};
  for (const Paste& p : pastes) {
    SCOPED_TRACE(p.what);
    Scr()->SetText("");
    std::string text;
    for (int i = 0; i < p.lines; ++i) text += "if(b) Printf(c);\n";
    QApplication::clipboard()->setText(QString::fromStdString(text));
    Scr()->SetFocus();
    QTest::keyClick(m, Qt::Key_V, Qt::ControlModifier);
    ASSERT_GE(Scr()->Lines()->Count(), p.lines);
    EXPECT_EQ(m->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, p.bar);
    // What the view shows now, from its first line to the caret's.
    const int first = Scr()->FirstVisibleLine();
    const int last = Scr()->CaretPos().y - 1;
    ASSERT_GE(last, first);
    for (int line = first; line <= last; ++line) {
      SCOPED_TRACE(line);
      ASSERT_EQ(Line(line, "KK....FFFFFF...."), "KK....FFFFFF....");
    }
  }
  // Cut back into the view, the bar goes again.
  Scr()->SelectAll();
  Scr()->CutToClipboard();
  EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ColourTest, APassKeepsTheSelectionAndTheView) {
  CreateWindows();
  std::string text;
  for (int i = 0; i < 100; ++i) text += "if(a) // note\r\n";
  Scr()->SetText(A(text.c_str()));
  Scr()->SetSelStart(Scr()->LineIndex(60));
  Scr()->ScrollCaret();
  Scr()->SetSelStart(Scr()->LineIndex(40) + 2);
  Scr()->SetSelLength(5);
  const int scroll = Scr()->VertScrollPos();
  ASSERT_GT(scroll, 0);
  int moves = 0;
  const TNotifyEvent before = Scr()->OnSelectionChange;
  Scr()->OnSelectionChange = [&](TObject*) { ++moves; };
  ScrForm->ColorizeText(Scr(), TokenColors, true);
  Scr()->OnSelectionChange = before;
  EXPECT_EQ(moves, 0) << "the selection never visibly moved";
  EXPECT_FALSE(ScrForm->Colorizing);
  EXPECT_EQ(Scr()->SelStart(), Scr()->LineIndex(40) + 2);
  EXPECT_EQ(Scr()->SelLength(), 5);
  EXPECT_EQ(Scr()->VertScrollPos(), scroll);
  EXPECT_FALSE(Scr()->RedrawHeld());
  EXPECT_EQ(Line(99, "KK....CCCCCCC"), "KK....CCCCCCC");
}

TEST_F(ColourTest, AFreshProgramShowsTheBuiltInColoursAndFont) {
  CreateWindows();
  EXPECT_FALSE(TIniFile(IniPath()).SectionExists("ColorSetting"));
  Scr()->SetText(A("// c\r\nif(x) Printf(y);"));
  ScrForm->ColorizeText(Scr(), TokenColors, true);
  struct Expect {
    int pos;
    TColor color;
    int style;
  } expects[] = {
      {0, 0x808000, 0x01},   // comment: teal, bold
      {5, 0x000080, 0x01},   // keyword: maroon, bold
      {11, 0x800000, 0x01},  // function call: navy, bold
      {8, 0x000000, 0x00},   // plain: black
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.pos);
    const TTokenColor c = At(Scr(), e.pos);
    EXPECT_EQ(c.Color, e.color);
    EXPECT_EQ(c.Style, e.style);
  }
  EXPECT_EQ(U8(Scr()->Font()->Name()), "ＭＳ ゴシック");
  EXPECT_EQ(Scr()->Font()->Height(), -12);
  EXPECT_EQ(Scr()->Color(), clWindow);
  EXPECT_EQ(ScrForm->SavedEditorColor, clWindow);
}

TEST_F(ColourTest, ASwatchForCommentsAndOkRecoloursTheEditorAndWritesColor2) {
  CreateWindows();
  Scr()->SetText(A("// note\r\nx"));
  ScrForm->ColorizeText(Scr(), TokenColors, true);
  RunDialog([&] {
    TColorSettingForm* f = ColorSettingForm;
    EXPECT_EQ(U8(f->Caption()), "Color Setting");
    EXPECT_EQ(f->ItemList->ItemIndex(), 0);
    EXPECT_EQ(Marked(), "Panel1=SEL ") << "plain text is black";
    ChooseItem(1);
    EXPECT_EQ(Marked(), "Panel7=SEL ") << "comments are teal";
    EXPECT_TRUE(f->chBold->Checked());
    EXPECT_FALSE(f->chItalic->Checked());
    Click(f->Panel10);  // red
    EXPECT_EQ(Marked(), "Panel10=SEL ");
    Click(f->chItalic);
    // The preview follows the working copy; the editor does not yet.
    EXPECT_EQ(Classes(f->SrcEdit, f->WorkColors, "CCCCCCCCC"), "CCCCCCCCC");
    EXPECT_EQ(f->WorkColors[1].Color, clRed);
    EXPECT_EQ(f->WorkColors[1].Style, 0x03);
    EXPECT_EQ(At(Scr(), 0).Color, 0x808000);
    Click(f->btnOK);
  });
  EXPECT_EQ(IniInt("Color2"), clRed);
  EXPECT_EQ(IniInt("Attrib2"), 0x03);
  EXPECT_EQ(IniInt("Color3"), 0x000080);
  EXPECT_EQ(TokenColors[1].Color, clRed);
  EXPECT_EQ(TokenColors[1].Style, 0x03);
  EXPECT_EQ(Classes(Scr(), TokenColors, "CCCCCCC|."), "CCCCCCC|.");
  EXPECT_EQ(At(Scr(), 0).Color, clRed);
}

TEST_F(ColourTest, CancelChangesNothing) {
  CreateWindows();
  Scr()->SetText(A("// note\r\nif(x)"));
  ScrForm->ColorizeText(Scr(), TokenColors, true);
  vcl::SetDialogResponder([](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::Color) static_cast<TColorDialog*>(r.dialog)->SetColor(clYellow);
    if (r.kind == vcl::DialogRequest::Font) static_cast<TFontDialog*>(r.dialog)->Font()->SetSize(20);
    return 1;
  });
  RunDialog([&] {
    ChooseItem(2);
    Click(ColorSettingForm->Panel5);
    Click(ColorSettingForm->chUnderline);
    Click(ColorSettingForm->btnBackColor);
    Click(ColorSettingForm->ChgBtn);
    EXPECT_EQ(ColorSettingForm->SrcEdit->Color(), clYellow);
    Click(ColorSettingForm->btnCancel);
  });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(TokenColors[i].Color, kBuiltIn[i].Color);
    EXPECT_EQ(TokenColors[i].Style, kBuiltIn[i].Style);
  }
  EXPECT_FALSE(TIniFile(IniPath()).SectionExists("ColorSetting"));
  EXPECT_EQ(Scr()->Color(), clWindow);
  EXPECT_EQ(Scr()->Font()->Height(), -12);
  EXPECT_EQ(Classes(Scr(), TokenColors, "CCCCCCC|KK..."), "CCCCCCC|KK...");
  // The next opening starts again from the editor's state.
  RunDialog([&] {
    EXPECT_EQ(ColorSettingForm->WorkColors[2].Color, 0x000080);
    EXPECT_EQ(ColorSettingForm->SrcEdit->Color(), clWindow);
    Click(ColorSettingForm->btnCancel);
  });
}

TEST_F(ColourTest, TheFontAndBackgroundDialogsArePresetAndTheirChoiceReachesTheEditor) {
  CreateWindows();
  Scr()->SetText(A("x = 1;"));
  std::vector<std::string> presets;
  vcl::SetDialogResponder([&](vcl::DialogRequest& r) {
    if (r.kind == vcl::DialogRequest::Font) {
      TFont* font = static_cast<TFontDialog*>(r.dialog)->Font();
      presets.push_back(U8(font->Name()) + " " + std::to_string(font->Size()) + " " + std::to_string(font->Color()) +
                        " " + std::to_string(TokenStyleMask(font->Style())));
      font->SetName(A("ＭＳ 明朝"));
      font->SetSize(14);
      font->SetColor(clGreen);
      font->SetStyle(TFontStyles{fsItalic});
    } else if (r.kind == vcl::DialogRequest::Color) {
      auto* dialog = static_cast<TColorDialog*>(r.dialog);
      presets.push_back(std::to_string(dialog->Color()));
      dialog->SetColor(clSilver);
    }
    return 1;
  });
  RunDialog([&] {
    TColorSettingForm* f = ColorSettingForm;
    EXPECT_EQ(U8(f->FontName->Caption()), "ＭＳ ゴシック");
    EXPECT_EQ(f->FontSize->Caption(), "9");
    Click(f->ChgBtn);
    EXPECT_EQ(U8(f->FontName->Caption()), "ＭＳ 明朝");
    EXPECT_EQ(f->FontSize->Caption(), "14");
    EXPECT_EQ(U8(f->SrcEdit->Font()->Name()), "ＭＳ 明朝");
    // The text item took the font's colour and style.
    EXPECT_EQ(Marked(), "Panel3=SEL ");
    EXPECT_TRUE(f->chItalic->Checked());
    EXPECT_FALSE(f->chBold->Checked());
    Click(f->btnBackColor);
    EXPECT_EQ(f->SrcEdit->Color(), clSilver);
    Click(f->btnOK);
  });
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0], "ＭＳ ゴシック 9 0 0") << "the preview's font with the text item's colour and style";
  EXPECT_EQ(presets[1], std::to_string(clWindow)) << "the editor's colour";
  EXPECT_EQ(U8(Scr()->Font()->Name()), "ＭＳ 明朝");
  EXPECT_EQ(Scr()->Font()->Size(), 14);
  EXPECT_EQ(Scr()->Color(), clSilver);
  const TTokenColor plain = At(Scr(), 0);
  EXPECT_EQ(plain.Color, clGreen);
  EXPECT_EQ(plain.Style, 0x02);
  EXPECT_EQ(Scr()->SelAttributes()->Size(), 14);
  EXPECT_EQ(U8(Scr()->SelAttributes()->Name()), "ＭＳ 明朝");
  TIniFile ini(IniPath());
  EXPECT_EQ(U8(ini.ReadString("ColorSetting", "FontName", "")), "ＭＳ 明朝");
  EXPECT_EQ(IniInt("FontSize"), 14);
  EXPECT_EQ(IniInt("BackColor"), clSilver);
  EXPECT_EQ(IniInt("Color1"), clGreen);
  EXPECT_EQ(IniInt("Attrib1"), 0x02);
}

TEST_F(ColourTest, AnEmptyEditorTakesTheFontAsWell) {
  CreateWindows();
  Scr()->Clear();
  TFont font;
  font.Assign(*Scr()->Font());
  font.SetSize(16);
  ScrForm->ApplyEditorFont(Scr(), &font);
  EXPECT_EQ(Scr()->Font()->Size(), 16);
  // Text typed afterwards shows in it.
  Scr()->SetFocus();
  QTest::keyClicks(Scr()->Memo(), "x");
  Scr()->SelectAll();
  EXPECT_EQ(Scr()->SelAttributes()->Size(), 16);
}

TEST_F(ColourTest, TheSettingsSurviveARestart) {
  CreateWindows();
  TokenColors[2] = TTokenColor{clPurple, 0x0C};
  TokenColors[3] = TTokenColor{clOlive, 0x00};
  Scr()->SetColor(clAqua);
  Scr()->Font()->SetName(A("ＭＳ 明朝"));
  Scr()->Font()->SetSize(16);
  ScrForm->SaveColorSetting();
  Restart();
  EXPECT_EQ(TokenColors[2].Color, clPurple);
  EXPECT_EQ(TokenColors[2].Style, 0x0C);
  EXPECT_EQ(TokenColors[3].Color, clOlive);
  EXPECT_EQ(TokenColors[3].Style, 0x00);
  EXPECT_EQ(TokenColors[1].Color, 0x808000);
  EXPECT_EQ(Scr()->Color(), clAqua);
  EXPECT_EQ(ScrForm->SavedEditorColor, clAqua) << "run mode restores this";
  EXPECT_EQ(U8(Scr()->Font()->Name()), "ＭＳ 明朝");
  EXPECT_EQ(Scr()->Font()->Size(), 16);
  // A setting still at its default after the restart keeps it on the next one.
  Restart();
  EXPECT_EQ(Scr()->Color(), clAqua);
  EXPECT_EQ(TokenColors[2].Color, clPurple);
  Scr()->SetText(A("while(x) f(y)"));
  ScrForm->ColorizeText(Scr(), TokenColors, true);
  EXPECT_EQ(Classes(Scr(), TokenColors, "KKKKK....F..."), "KKKKK....F...");
}

TEST_F(ColourTest, AnImpossibleSizeOrColourKeepsTheDefault) {
  struct Row {
    const char* key;
    const char* value;
  };
  const Row rows[] = {
      {"FontSize", "0"},      {"FontSize", "201"}, {"FontSize", "-9"},       {"FontSize", "nine"},
      {"Color2", "16777216"}, {"Color2", "-1"},    {"Color2", "0x80000063"}, {"BackColor", "0x7FFFFFFF"},
      {"BackColor", "-2"},    {"Attrib2", "16"},   {"Attrib2", "-1"},        {"FontName", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value);
    {
      TIniFile ini(IniPath());
      ini.EraseSection("ColorSetting");
      ini.WriteString("ColorSetting", row.key, row.value);
      // A possible value beside it is taken.
      ini.WriteString("ColorSetting", "Color4", "0x0000FF");
    }
    std::copy(kBuiltIn.begin(), kBuiltIn.end(), TokenColors);
    Application->CreateForm(ScrForm);
    EXPECT_EQ(TokenColors[3].Color, clRed);
    EXPECT_EQ(TokenColors[1].Color, 0x808000);
    EXPECT_EQ(TokenColors[1].Style, 0x01);
    EXPECT_EQ(Scr()->Font()->Height(), -12);
    EXPECT_EQ(U8(Scr()->Font()->Name()), "ＭＳ ゴシック");
    EXPECT_EQ(Scr()->Color(), clWindow);
    delete ScrForm;
    ScrForm = nullptr;
  }
}

}  // namespace
