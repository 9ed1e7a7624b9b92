// The component model: names, owners, creation order, classes, destruction
// order and the font a control takes from its parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vcl/gui_env.h"
#include "vcl/Vcl.h"

using namespace vcltest;

namespace {

// Log of component names in destruction order, filled by TLogged destructors; it lives at
// namespace scope and so outlives each test, and a test must clear it before use.
std::vector<std::string> destroyed;

class TLogged : public TComponent {
 public:
  using TComponent::TComponent;
  // Each destructor records its own name, so the vector's order is exactly the order in which the
  // destructors ran.
  ~TLogged() override { destroyed.push_back(Name()); }
};

class ComponentTest : public GuiTest {};

TEST_F(ComponentTest, OwnedComponentsKeepCreationOrderAndDieLastFirst) {
  destroyed.clear();
  // A null owner leaves root owned by nothing, so the test itself must free it at the end.
  auto* root = new TLogged(nullptr);
  root->SetName("root");
  for (const char* n : {"first", "second", "third"}) {
    // Each child is owned by root and registered with it in creation order: first at index 0,
    // third at index 2.
    auto* c = new TLogged(root);
    c->SetName(n);
  }
  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Components(0)->Name(), "first");
  EXPECT_EQ(root->Components(2)->Name(), "third");
  EXPECT_EQ(root->Components(1)->ComponentIndex(), 1);
  // Asking for "SECOND" finds "second", so the lookup must ignore case.
  EXPECT_EQ(root->FindComponent("SECOND"), root->Components(1));
  EXPECT_EQ(root->FindComponent("none"), nullptr);
  // Three components take indexes 0 to 2; index 3 must raise EListError rather than read past the
  // list.
  EXPECT_THROW(root->Components(3), EListError);

  // Freeing an owned component alone must also remove it from its owner, which takes the count
  // from 3 to 2 and logs "second" first.
  root->Components(1)->Free();
  EXPECT_EQ(root->ComponentCount(), 2);
  root->Free();
  // After "second", root frees "third" before "first", so the latest created goes first. "root"
  // comes last, which requires the owned components to be freed before root's own destructor body
  // runs, because a derived destructor runs before its base.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "third", "first", "root"}));
}

TEST_F(ComponentTest, ClassOfEachComponentAsTheLanguageWalkSeesIt) {
  auto* f = new TForm(Application);
  struct Row {
    TComponent* c;
    const char* name;
    bool isButton, isOpenDialog, isGroupBox, isPanel, isComboBox;
  };
  // Each row gives the expected class name and which of the five casts must succeed. TBitBtn is a
  // TButton and TSaveDialog is a TOpenDialog, but TToolButton, TRadioGroup and TStatusBar match
  // none of the probed bases.
  const Row rows[] = {
      {new TButton(f), "TButton", true, false, false, false, false},
      {new TBitBtn(f), "TBitBtn", true, false, false, false, false},
      {new TToolButton(f), "TToolButton", false, false, false, false, false},
      {new TOpenDialog(f), "TOpenDialog", false, true, false, false, false},
      {new TSaveDialog(f), "TSaveDialog", false, true, false, false, false},
      {new TGroupBox(f), "TGroupBox", false, false, true, false, false},
      {new TRadioGroup(f), "TRadioGroup", false, false, false, false, false},
      {new TPanel(f), "TPanel", false, false, false, true, false},
      {new TStatusBar(f), "TStatusBar", false, false, false, false, false},
      {new TComboBox(f), "TComboBox", false, false, false, false, true},
      {new TListBox(f), "TListBox", false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.c->ClassName(), r.name);
    EXPECT_EQ(dynamic_cast<TButton*>(r.c) != nullptr, r.isButton);
    EXPECT_EQ(dynamic_cast<TOpenDialog*>(r.c) != nullptr, r.isOpenDialog);
    EXPECT_EQ(dynamic_cast<TGroupBox*>(r.c) != nullptr, r.isGroupBox);
    EXPECT_EQ(dynamic_cast<TPanel*>(r.c) != nullptr, r.isPanel);
    EXPECT_EQ(dynamic_cast<TComboBox*>(r.c) != nullptr, r.isComboBox);
  }
  // All eleven are owned by f, and the owner lists them in creation order.
  EXPECT_EQ(f->ComponentCount(), static_cast<int>(std::size(rows)));
  // Index 4 is the fifth created, the TSaveDialog.
  EXPECT_EQ(f->Components(4), rows[4].c);
}

TEST_F(ComponentTest, FormDestroyRunsWhileItsControlsStillExist) {
  auto* f = new TForm(Application);
  auto* edit = new TEdit(f);
  edit->SetParent(f);
  edit->SetText("kept");
  AnsiString seen;
  int exits = 0;
  edit->OnExit = [&](TObject*) { ++exits; };
  // The handler reads edit's text, so edit must still be alive when f's OnDestroy fires during
  // Free.
  f->OnDestroy = [&](TObject*) { seen = edit->Text(); };
  ShowActive(f);
  // With edit focused, tearing down the form could move focus away from it; the check below
  // requires that no OnExit fires during destruction.
  edit->SetFocus();
  f->Free();
  EXPECT_EQ(seen, "kept");
  EXPECT_EQ(exits, 0);
}

TEST_F(ComponentTest, FontFollowsParentUntilSetOwn) {
  auto* f = new TForm(Application);
  auto* panel = new TPanel(f);
  panel->SetParent(f);
  auto* label = new TLabel(f);
  label->SetParent(panel);
  // Neither panel nor label has a font of its own, so both take the form's default face, size 9
  // and Shift-JIS charset.
  EXPECT_EQ(label->Font()->Name(), TFont::DefaultName());
  EXPECT_EQ(label->Font()->Size(), 9);
  EXPECT_EQ(label->Font()->Charset(), SHIFTJIS_CHARSET);

  // One change on the form must reach the label two parent levels down.
  f->Font()->SetSize(12);
  EXPECT_EQ(panel->Font()->Size(), 12);
  EXPECT_EQ(label->Font()->Size(), 12);
  EXPECT_TRUE(label->ParentFont());
  EXPECT_FALSE(f->ParentFont());

  // Setting any property of the label's font, even only its face, clears ParentFont.
  label->Font()->SetName("Arial");
  EXPECT_FALSE(label->ParentFont());
  f->Font()->SetSize(8);
  EXPECT_EQ(panel->Font()->Size(), 8);
  EXPECT_EQ(label->Font()->Size(), 12) << "an own font no longer follows";
  // The label keeps 12 points; at 96 dots per inch that is 12 * 96 / 72 = 16 pixels.
  EXPECT_EQ(label->Widget()->font().pixelSize(), 16);
}

TEST_F(ComponentTest, AlignedChildrenShareTheClientArea) {
  auto* f = new TForm(Application);
  // Without a border, the client area equals the 300 by 200 bounds, so the numbers below carry no
  // frame.
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 300, 200);
  auto* top = new TPanel(f);
  top->SetHeight(30);
  top->SetAlign(alTop);
  top->SetParent(f);
  // The status bar gets no explicit alignment, yet it is expected at the bottom, 19 pixels high:
  // 200 - 19 = 181.
  auto* bottom = new TStatusBar(f);
  bottom->SetParent(f);
  auto* rest = new TPanel(f);
  rest->SetAlign(alClient);
  rest->SetParent(f);
  EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 300, 30));
  EXPECT_EQ(bottom->BoundsRect(), Bounds(0, 181, 300, 19));
  // alClient takes what the other two leave: 200 - 30 - 19 = 151 rows, starting at 30.
  EXPECT_EQ(rest->BoundsRect(), Bounds(0, 30, 300, 151));
  top->Hide();
  // A hidden top panel gives its 30 rows back: height 181 from the top.
  EXPECT_EQ(rest->BoundsRect(), Bounds(0, 0, 300, 181));
  f->SetBounds(0, 0, 200, 100);
  // On resize the client control follows: 100 - 19 = 81 rows, at the new width of 200.
  EXPECT_EQ(rest->BoundsRect(), Bounds(0, 0, 200, 81));
}

}  // namespace
