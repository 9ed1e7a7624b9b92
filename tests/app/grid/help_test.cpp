// Help from the main window: the help library of the program folder shows
// the shipped help file in its viewer; without the library, without the file
// or with a damaged file the operator gets the message instead.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTextBrowser>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "tests/app/grid/grid_fixture.h"

using namespace gridtest;
using namespace vcltest;

namespace {

class HelpTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    std::filesystem::create_symlink(BinDir() + "/hhctrl.ocx", folder / "hhctrl.ocx");
  }
  void CopyHelpFile() {
    std::filesystem::copy_file(BinDir() + "/Kaltover20Help.chm", folder / "Kaltover20Help.chm");
  }
  // The viewer's top-level window, or null.
  static QWidget* Viewer() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->findChild<QTextBrowser*>("page")) return w;
    return nullptr;
  }
  static std::string PageText(QWidget* viewer) {
    return viewer->findChild<QTextBrowser*>("page")->toPlainText().toStdString();
  }
};

TEST_F(HelpTest, TheHelpFileOpensInTheViewer) {
  CopyHelpFile();
  CreateForms();
  ASSERT_NE(MainForm->HtmlHelpProc, nullptr) << "hhctrl.ocx and HtmlHelpA found";
  MainForm->mHelp->Action()->trigger();
  EXPECT_TRUE(boxes.empty());
  QWidget* viewer = Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Kaltover20 ヘルプ");
  EXPECT_NE(PageText(viewer).find("Kaltover20 の概要"), std::string::npos) << "the default topic";
  // Whole on the screen's free area, in its middle (the frame the window
  // system adds is allowed for).
  const QRect free = viewer->screen()->availableGeometry();
  EXPECT_TRUE(free.contains(viewer->frameGeometry())) << "free area " << free.width() << "x" << free.height();
  EXPECT_NEAR(viewer->frameGeometry().center().x(), free.center().x(), 8);
  EXPECT_NEAR(viewer->frameGeometry().center().y(), free.center().y(), 16);

  // The contents lead to every page; a link inside a page is followed.
  auto* contents = viewer->findChild<QTreeWidget*>("contents");
  ASSERT_EQ(contents->topLevelItemCount(), 1);
  QTreeWidgetItem* top = contents->topLevelItem(0);
  ASSERT_EQ(top->childCount(), 7);
  QTreeWidgetItem* operations = top->child(2);
  EXPECT_EQ(operations->text(0).toStdString(), "デバイスの操作");
  emit contents->itemClicked(operations, 0);
  EXPECT_NE(PageText(viewer).find("ベリファイエラーの確認"), std::string::npos);
  auto* page = viewer->findChild<QTextBrowser*>("page");
  page->setSource(page->source().resolved(QUrl("messages.html")));
  EXPECT_NE(PageText(viewer).find("メッセージと対処"), std::string::npos);

  // Asking again raises the same window.
  MainForm->mHelp->Action()->trigger();
  EXPECT_EQ(Viewer(), viewer);

  // Shut-down closes the help without complaint.
  Application->DestroyComponents();
  EXPECT_EQ(Viewer(), nullptr);
  EXPECT_TRUE(boxes.empty()) << "no MF_shm_HelpFileNotSht";
}

TEST_F(HelpTest, WithoutTheLibraryOrAUsableFile) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const AnsiString* message;
  };
  const Case cases[] = {
      {"no help file", [] {}, &MF_shm_HelpFileNotOpn},
      {"a damaged help file",
       [this] { std::ofstream(folder / "Kaltover20Help.chm") << "ITSF" << std::string(300, '\x7F'); },
       &MF_shm_HelpFileNotOpn},
      {"no help library",
       [] {
         win32::FreeLibrary(MainForm->HelpLibrary);
         MainForm->HelpLibrary = nullptr;
         MainForm->HtmlHelpProc = nullptr;
       },
       &MF_shm_HelpFienNotSrt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateForms();
    c.arrange();
    boxes.clear();
    MainForm->mHelp->Action()->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, *c.message);
    EXPECT_EQ(Viewer(), nullptr);
    Application->DestroyComponents();
    for (const apptest::FormPointer& f : apptest::kForms) f.clear();
    std::filesystem::remove(folder / "Kaltover20Help.chm");
  }
}

TEST_F(HelpTest, TheLibraryRefusesWhatItCannotShow) {
  CreateForms();
  HtmlHelpFunc help = MainForm->HtmlHelpProc;
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help(nullptr, nullptr, HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(help(nullptr, "", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(help(nullptr, "/no/such/file.chm", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(help(nullptr, nullptr, 0x7777, 0), nullptr) << "a command it does not know";
  EXPECT_EQ(help(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr) << "nothing open: closed";
  // A page named inside the file.
  CopyHelpFile();
  const AnsiString topic = win32::Utf8ToAnsi((folder / "Kaltover20Help.chm").string()) + "::/progset.html";
  EXPECT_NE(help(nullptr, topic.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_NE(PageText(Viewer()).find("実行間隔(秒)"), std::string::npos);
  EXPECT_EQ(help(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  EXPECT_EQ(Viewer(), nullptr);
}

}  // namespace
