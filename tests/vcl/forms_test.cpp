// Forms and the application: creation, the main form, closing, modality,
// message boxes, disabled forms, the message pump, timers and exceptions.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/vcl/gui_env.h"
#include "vcl/Vcl.h"

using namespace vcltest;
using namespace win32;

namespace {

// Log of OnCreate and OnDestroy calls across both form classes; it lives at namespace scope, so a
// test clears it before use.
std::vector<std::string> events;

class TFirstForm : public TForm {
 public:
  explicit TFirstForm(TComponent* owner);
  // The constructor is defined after the global pointers below, so FormCreate can read them.
  void FormCreate(TObject*);
};
class TSecondForm : public TForm {
 public:
  explicit TSecondForm(TComponent* owner) : TForm(owner) {
    SetName("SecondForm");
    OnCreate = [](TObject*) { events.push_back("create second"); };
    OnDestroy = [](TObject*) { events.push_back("destroy second"); };
  }
};

// Filled in by CreateForm; they outlive a test and are reset before use.
TFirstForm* FirstForm = nullptr;
TSecondForm* SecondForm = nullptr;

TFirstForm::TFirstForm(TComponent* owner) : TForm(owner) {
  SetName("FirstForm");
  // Bind ties the member function to this form as its OnCreate handler.
  OnCreate = Bind(this, &TFirstForm::FormCreate);
  OnDestroy = [](TObject*) { events.push_back("destroy first"); };
}

void TFirstForm::FormCreate(TObject*) {
  // Records whether FirstForm was already assigned when OnCreate ran, and whether SecondForm
  // existed yet.
  events.push_back(std::string("create first, pointer ") + (FirstForm == this ? "set" : "empty") +
                   ", second " + (SecondForm ? "set" : "empty"));
}

class FormsTest : public GuiTest {};

TEST_F(FormsTest, CreateFormSetsThePointerFirstAndTheFirstFormIsMain) {
  events.clear();
  FirstForm = nullptr;
  SecondForm = nullptr;
  Application->CreateForm(FirstForm);
  Application->CreateForm(SecondForm);
  EXPECT_EQ(Application->MainForm(), FirstForm);
  // Both forms are owned by Application, which frees them in the step below.
  EXPECT_EQ(Application->ComponentCount(), 2);
  Application->DestroyComponents();
  // The pointer is already set inside OnCreate, and the forms are destroyed in reverse creation
  // order.
  EXPECT_EQ(events, (std::vector<std::string>{"create first, pointer set, second empty", "create second",
                                              "destroy second", "destroy first"}));
}

TEST_F(FormsTest, ClosingHidesAFormAndClosingTheMainFormEndsTheLoop) {
  TForm* main = nullptr;
  TForm* other = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(other);
  ShowActive(main);
  other->Show();
  // Closing a form that is not the main form only hides it and leaves the application running.
  other->Close();
  EXPECT_FALSE(other->Visible());
  EXPECT_FALSE(Application->Terminated());
  // The title bar's close button asks the same.
  other->Show();
  other->Widget()->close();
  EXPECT_FALSE(other->Visible());
  EXPECT_FALSE(other->Widget()->isVisible());

  bool refused = true;
  // A refusing OnCloseQuery keeps the main form open, so the application does not end.
  main->OnCloseQuery = [&](TObject*, bool& can) { can = !refused; };
  main->Close();
  EXPECT_FALSE(Application->Terminated());
  refused = false;
  // Queued with zero delay so the close runs inside Run's loop; Run must then return with
  // Terminated set.
  QTimer::singleShot(0, [main] { main->Close(); });
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, OnShowWhenItBecomesVisibleOnActivateOnEveryActivation) {
  TForm* a = nullptr;
  TForm* b = nullptr;
  Application->CreateForm(a);
  Application->CreateForm(b);
  int shows = 0, activations = 0;
  a->OnShow = [&](TObject*) { ++shows; };
  a->OnActivate = [&](TObject*) { ++activations; };
  ShowActive(a);
  // Show on an already visible form is no change to visible and fires no OnShow.
  a->Show();
  EXPECT_EQ(shows, 1) << "only a change to visible shows";
  EXPECT_EQ(activations, 1);
  ShowActive(b);
  // Activating b and then a again counts as a second activation of a.
  ShowActive(a);
  EXPECT_EQ(activations, 2);
  a->Hide();
  a->Show();
  EXPECT_EQ(shows, 2);
}

// A window manager may activate a quick operation's window after it was
// hidden again; the keys then went to the hidden window.
TEST_F(FormsTest, AHiddenFormThatIsActivatedHandsTheActivationBack) {
  TForm* main = nullptr;
  TForm* tool = nullptr;
  TForm* quick = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(tool);
  Application->CreateForm(quick);
  int quickActivations = 0;
  quick->OnActivate = [&](TObject*) { ++quickActivations; };
  ShowActive(main);
  // quick flashes up and disappears, as a quick operation's window does.
  quick->Show();
  quick->Hide();
  struct Case {
    const char* name;
    TForm* activated;  // the form the operator activated before; none: the other form closed
    TForm* expected;
  };
  for (const Case& c : {Case{"another form was active", tool, tool}, Case{"only the main form is left", nullptr, main}}) {
    SCOPED_TRACE(c.name);
    // With no form to activate, hiding tool leaves main as the only visible form.
    if (c.activated) ShowActive(c.activated);
    else tool->Hide();
    // What the window system sends to the window it activated.
    QEvent activate(QEvent::WindowActivate);
    // The activation goes straight to the hidden window; it must pass to the form active before,
    // or to main, and must never fire quick's OnActivate.
    QApplication::sendEvent(quick->Widget(), &activate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == c.expected->Widget(); }, 2000));
    EXPECT_TRUE(c.expected->Active());
    EXPECT_FALSE(quick->Active());
  }
  EXPECT_EQ(quickActivations, 0);
}

TEST_F(FormsTest, ShowModalReturnsTheModalResultOfTheButton) {
  auto* dlg = new TForm(Application);
  auto* ok = new TButton(dlg);
  ok->SetParent(dlg);
  ok->SetModalResult(mrOk);
  int shows = 0;
  dlg->OnShow = [&](TObject*) { ++shows; };
  // Queued with zero delay so the click happens inside ShowModal's own loop; ShowModal returns the
  // button's mrOk.
  QTimer::singleShot(0, [ok] { QTest::mouseClick(ok->Widget(), Qt::LeftButton); });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(dlg->Visible());
  // Closing a modal form answers Cancel; a visible form cannot go modal.
  QTimer::singleShot(0, [dlg] { dlg->Close(); });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  dlg->Show();
  // ShowModal on a form already visible must throw EInvalidOperation.
  EXPECT_THROW(dlg->ShowModal(), EInvalidOperation);
}

TEST_F(FormsTest, MessageBoxesReturnTheirButton) {
  // A null responder makes the box a real QMessageBox that waits for a button.
  vcl::SetDialogResponder(nullptr);  // the real box this time
  int seen = 0;
  QTimer poll;
  // Every 10 ms, presses No on any modal message box found; seen being exactly 1 shows that the
  // box closed after one press.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++seen;
      box->button(QMessageBox::No)->click();
    }
  });
  poll.start(10);
  EXPECT_EQ(Application->MessageBox("Clear the buffer?", "Buffer Clear", MB_YESNO), IDNO);
  EXPECT_EQ(seen, 1);
  poll.stop();

  // With a responder the answer is the responder's.
  vcl::SetDialogResponder([](vcl::DialogRequest& r) { return r.flags == MB_OKCANCEL ? IDCANCEL : IDOK; });
  EXPECT_EQ(Application->MessageBox("x", "y", MB_OKCANCEL), IDCANCEL);
}

TEST_F(FormsTest, SecondaryFormsStayUsableWhileTheMainFormIsDisabled) {
  TForm* main = nullptr;
  TForm* tool = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(tool);
  // tool is a top-level window, so disabling main leaves tool enabled.
  EXPECT_EQ(tool->Widget()->parentWidget(), nullptr) << "not a Qt child of the main form";
  auto* mainBtn = new TButton(main);
  mainBtn->SetParent(main);
  auto* toolBtn = new TButton(tool);
  toolBtn->SetParent(tool);
  int mainClicks = 0, toolClicks = 0;
  mainBtn->OnClick = [&](TObject*) { ++mainClicks; };
  toolBtn->OnClick = [&](TObject*) { ++toolClicks; };
  ShowActive(main);
  tool->Show();
  main->SetEnabled(false);
  // One click through main's window at the button's position, and one straight at the button;
  // neither may reach the disabled form's button.
  QTest::mouseClick(main->Widget()->windowHandle(), Qt::LeftButton, {}, mainBtn->Widget()->mapTo(main->Widget(), QPoint(5, 5)));
  QTest::mouseClick(mainBtn->Widget(), Qt::LeftButton);
  QTest::mouseClick(toolBtn->Widget(), Qt::LeftButton);
  EXPECT_EQ(mainClicks, 0);
  EXPECT_EQ(toolClicks, 1);
  main->SetEnabled(true);
  QTest::mouseClick(mainBtn->Widget(), Qt::LeftButton);
  EXPECT_EQ(mainClicks, 1);
}

TEST_F(FormsTest, ADisabledFormPaintsButKeepsFocusAndFiresNoExit) {
  auto* f = new TForm(Application);
  auto* e1 = new TEdit(f);
  e1->SetParent(f);
  auto* e2 = new TEdit(f);
  e2->SetParent(f);
  e2->SetTop(40);
  int exits = 0, paints = 0;
  e1->OnExit = [&](TObject*) { ++exits; };
  f->OnPaint = [&](TObject*) { ++paints; };
  ShowActive(f);
  e1->SetFocus();
  ASSERT_EQ(QApplication::focusWidget(), e1->Widget());
  f->SetEnabled(false);
  EXPECT_FALSE(f->Enabled());
  // Disabling the form must leave focus on e1 where it was.
  EXPECT_EQ(QApplication::focusWidget(), e1->Widget());
  // The operator's click and keys reach the window, which ignores them.
  QWindow* window = f->Widget()->windowHandle();
  const QPoint at = e2->Widget()->mapTo(f->Widget(), QPoint(5, 5));
  // The click at e2's spot and the key A both reach the window, but neither moves focus nor types.
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  QTest::keyClick(window, Qt::Key_A);
  EXPECT_EQ(QApplication::focusWidget(), e1->Widget());
  EXPECT_EQ(e1->Text(), "");
  EXPECT_EQ(exits, 0);
  paints = 0;
  // The grab paints synchronously, so OnPaint still runs on a disabled form.
  f->Widget()->grab();
  EXPECT_GT(paints, 0);
  f->SetEnabled(true);
  // Once enabled, the same click moves focus to e2 and fires e1's OnExit exactly once.
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  EXPECT_EQ(QApplication::focusWidget(), e2->Widget());
  EXPECT_EQ(exits, 1);
}

TEST_F(FormsTest, ProcessMessagesRunsPendingWorkOnceAndNests) {
  auto* f = new TForm(Application);
  auto* t = new TTimer(f);
  t->SetInterval(1);
  int ticks = 0, nested = 0;
  t->OnTimer = [&](TObject*) {
    ++ticks;
    if (ticks == 1) {
      // Re-entrant: a handler may pump too.
      Application->ProcessMessages();
      ++nested;
    }
  };
  t->SetEnabled(true);
  // Busy without pumping: the timer cannot fire.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(ticks, 0);
  int posted = 0;
  // A zero-delay callback must run exactly once in a single ProcessMessages call.
  QTimer::singleShot(0, [&] { ++posted; });
  Application->ProcessMessages();
  EXPECT_EQ(posted, 1);
  EXPECT_GE(ticks, 1);
  EXPECT_EQ(nested, 1);
  t->SetEnabled(false);
  const int before = ticks;
  // With the timer disabled, a further pump adds no ticks.
  Application->ProcessMessages();
  EXPECT_EQ(ticks, before);
}

TEST_F(FormsTest, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  auto* f = new TForm(Application);
  auto* b = new TButton(f);
  b->SetParent(f);
  int clicks = 0;
  b->OnClick = [&](TObject*) {
    // Three kinds of throw: a library Exception, a standard exception and a non-exception int. The
    // fourth click throws nothing and shows that the loop still runs.
    if (++clicks == 1) throw EConvertError("'x' is not a valid integer value");
    if (clicks == 2) throw std::runtime_error("other kind");
    if (clicks == 3) throw 42;
  };
  ShowActive(f);
  for (int i = 0; i < 4; ++i) QTest::mouseClick(b->Widget(), Qt::LeftButton);
  EXPECT_EQ(clicks, 4);
  // Three recorded message boxes, one per throw.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "'x' is not a valid integer value.");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(boxes[1].text, "other kind.");
  // The int carries no message, so the box text stays empty, with no full stop.
  EXPECT_EQ(boxes[2].text, "") << "an unknown exception has an empty message";
}

TEST_F(FormsTest, ShowExceptionEndsTheMessageWithAFullStop) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only "Error" gains a stop; text ending in '.', '-' or ',' and empty text are left as they are.
  for (const Case& c : {Case{"Error", "Error."}, Case{"Done.", "Done."}, Case{"", ""}, Case{"x -", "x -"},
                        Case{"ends,", "ends,"}}) {
    boxes.clear();
    Application->ShowException(Exception(c.in));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.out);
  }
  boxes.clear();
  Application->ShowException(Exception(A("失敗")));
  // A double-byte final character must take the stop whole, appended after both of its bytes.
  EXPECT_EQ(boxes[0].text, A("失敗") + ".") << "a double-byte last character takes the stop";
}

TEST_F(FormsTest, SizeLimitsComeFromTheSizeMessage) {
  class TLimited : public TForm {
   public:
    using TForm::TForm;
    // Answers WM_GETMINMAXINFO itself with fixed limits; every other message goes to the base
    // Dispatch.
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_GETMINMAXINFO) {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(m.LParam);
        mmi->ptMinTrackSize = {200, 100};
        // Only the x of the maximum tracking size is set.
        mmi->ptMaxTrackSize.x = 500;
        mmi->ptMaxSize = {500, 300};
        mmi->ptMaxPosition = {Left(), 0};
        return;
      }
      TForm::Dispatch(m);
    }
  };
  auto* f = new TLimited(Application);
  f->SetBounds(40, 50, 800, 400);
  // 800 is clamped to the maximum tracking width of 500.
  EXPECT_EQ(f->Width(), 500);
  f->SetBounds(40, 50, 100, 50);
  // 100 by 50 is raised to the minimum tracking size of 200 by 100.
  EXPECT_EQ(f->Width(), 200);
  EXPECT_EQ(f->Height(), 100);
  ShowActive(f);
  // The Qt maximum width is the 500 limit less the frame's width.
  EXPECT_EQ(f->Widget()->maximumWidth(), 500 - f->FrameWidth());
  f->SetWindowState(wsMaximized);
  // Maximizing uses ptMaxPosition (the current left of 40, top 0) and ptMaxSize 500 by 300.
  EXPECT_EQ(f->BoundsRect(), Bounds(40, 0, 500, 300));
  f->SetWindowState(wsNormal);
  // Restoring returns to the last normal bounds, 40, 50, 200, 100.
  EXPECT_EQ(f->BoundsRect(), Bounds(40, 50, 200, 100));
}

}  // namespace
