// hhctrl.ocx: the HTML Help library the program loads at run time. It
// exports HtmlHelpA and shows a CHM help file in a viewer window of its own:
// the contents on the left, the page on the right, links followed inside the
// archive. HH_CLOSE_ALL closes every viewer and answers 0.
//
// Every Qt object it makes is deleted before HtmlHelpA returns from
// HH_CLOSE_ALL, so the program may release the library afterwards.
#include <chm_lib.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chm_index.h"
#include "platform/win32/ansi.h"

namespace {

constexpr unsigned kDisplayTopic = 0x0000;
constexpr unsigned kCloseAll = 0x0012;
// Pages larger than this are not shown (a damaged archive may claim anything).
constexpr LONGUINT64 kMaxObject = 64u << 20;
// The viewer's size, when the screen has room for it.
constexpr int kViewerWidth = 760;
constexpr int kViewerHeight = 540;
// The window system's frame is known once a window is shown; until then
// the viewer allows for a usual title bar and border.
constexpr QMargins kUsualFrame(4, 28, 4, 4);

class ChmArchive {
 public:
  explicit ChmArchive(const std::string& path) : file_(chm_open(path.c_str())) {}
  ~ChmArchive() {
    if (file_) chm_close(file_);
  }
  ChmArchive(const ChmArchive&) = delete;
  ChmArchive& operator=(const ChmArchive&) = delete;
  bool Open() const { return file_ != nullptr; }

  std::optional<QByteArray> Read(const std::string& objectPath) const {
    chmUnitInfo unit{};
    if (!file_ || chm_resolve_object(file_, objectPath.c_str(), &unit) != CHM_RESOLVE_SUCCESS) return std::nullopt;
    if (unit.length > kMaxObject) return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(unit.length), '\0');
    const LONGINT64 got = chm_retrieve_object(file_, &unit, reinterpret_cast<unsigned char*>(bytes.data()), 0,
                                              static_cast<LONGINT64>(unit.length));
    if (got < 0) return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(got));
    return bytes;
  }

  // The first page of the archive when #SYSTEM names none.
  std::string FirstPage() const {
    std::string found;
    chm_enumerate(file_, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, &ChmArchive::Visit, &found);
    return found;
  }

 private:
  static int Visit(chmFile*, chmUnitInfo* unit, void* context) {
    const std::string path(unit->path);
    auto* found = static_cast<std::string*>(context);
    const bool page = path.size() > 4 && (path.ends_with(".htm") || path.ends_with(".html"));
    if (!page) return CHM_ENUMERATOR_CONTINUE;
    if (found->empty() || path == "/index.html" || path == "/index.htm") *found = path;
    return path == "/index.html" || path == "/index.htm" ? CHM_ENUMERATOR_SUCCESS : CHM_ENUMERATOR_CONTINUE;
  }
  chmFile* file_;
};

// Pages and pictures come out of the archive: every URL is "chm:" plus the
// object path, so relative links resolve inside it.
class ChmBrowser : public QTextBrowser {
 public:
  explicit ChmBrowser(const ChmArchive* archive, QWidget* parent) : QTextBrowser(parent), archive_(archive) {
    setOpenLinks(true);
    setOpenExternalLinks(false);
  }
  QVariant loadResource(int type, const QUrl& url) override {
    if (url.scheme() != "chm") return {};
    const std::optional<QByteArray> bytes = archive_->Read(htmlhelp::ObjectPath(url.path().toStdString()));
    if (!bytes) return {};
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
      return QString::fromUtf8(*bytes);
    return *bytes;
  }

 private:
  const ChmArchive* archive_;
};

QUrl PageUrl(const std::string& local) {
  QUrl url;
  url.setScheme("chm");
  url.setPath(QString::fromStdString(htmlhelp::ObjectPath(local)));
  const std::size_t hash = local.find('#');
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(local.substr(hash + 1)));
  return url;
}

class Viewer : public QWidget {
 public:
  Viewer(std::unique_ptr<ChmArchive> archive, std::string path)
      : archive_(std::move(archive)), path_(std::move(path)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    const std::optional<QByteArray> system = archive_->Read("/#SYSTEM");
    const htmlhelp::ChmSystemInfo info =
        system ? htmlhelp::ParseChmSystem(reinterpret_cast<const unsigned char*>(system->constData()),
                                          static_cast<std::size_t>(system->size()))
               : htmlhelp::ChmSystemInfo{};
    setWindowTitle(info.title.empty() ? QStringLiteral("Help") : QString::fromUtf8(info.title));
    auto* splitter = new QSplitter(this);
    contents_ = new QTreeWidget(splitter);
    contents_->setHeaderHidden(true);
    contents_->setObjectName("contents");
    browser_ = new ChmBrowser(archive_.get(), splitter);
    browser_->setObjectName("page");
    splitter->setStretchFactor(1, 3);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    FillContents(info.contentsFile);
    home_ = !info.defaultTopic.empty() ? info.defaultTopic : archive_->FirstPage();
    QObject::connect(contents_, &QTreeWidget::itemActivated, contents_, [this](QTreeWidgetItem* item, int) {
      const QString local = item->data(0, Qt::UserRole).toString();
      if (!local.isEmpty()) browser_->setSource(PageUrl(local.toStdString()));
    });
    QObject::connect(contents_, &QTreeWidget::itemClicked, contents_, [this](QTreeWidgetItem* item, int) {
      const QString local = item->data(0, Qt::UserRole).toString();
      if (!local.isEmpty()) browser_->setSource(PageUrl(local.toStdString()));
    });
    resize(kViewerWidth, kViewerHeight);
  }

  const std::string& Path() const { return path_; }
  void ShowTopic(const std::string& topic) {
    const std::string page = topic.empty() ? home_ : topic;
    if (!page.empty()) browser_->setSource(PageUrl(page));
    if (!placed_) Place();
    show();
    raise();
    activateWindow();
  }

 private:
  void FillContents(const std::string& contentsFile) {
    std::string file = contentsFile;
    if (file.empty()) return;
    const std::optional<QByteArray> sitemap = archive_->Read(htmlhelp::ObjectPath(file));
    if (!sitemap) return;
    std::vector<QTreeWidgetItem*> parents;
    for (const htmlhelp::TocEntry& entry : htmlhelp::ParseSitemap(std::string_view(sitemap->constData(), sitemap->size()))) {
      const int level = std::min<int>(entry.level, static_cast<int>(parents.size()));
      parents.resize(static_cast<std::size_t>(level));
      auto* item = parents.empty() ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(parents.back());
      item->setText(0, QString::fromUtf8(entry.name));
      item->setData(0, Qt::UserRole, QString::fromStdString(entry.local));
      parents.push_back(item);
    }
    contents_->expandAll();
  }

  // Opens the viewer centred on the screen's free area, made smaller when
  // it would not fit there with its frame.
  void Place() {
    placed_ = true;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QMargins frame = kUsualFrame;
    const int w = std::min(kViewerWidth, free.width() - frame.left() - frame.right());
    const int h = std::min(kViewerHeight, free.height() - frame.top() - frame.bottom());
    resize(std::max(w, 200), std::max(h, 150));
    const int frameW = width() + frame.left() + frame.right(), frameH = height() + frame.top() + frame.bottom();
    move(free.x() + std::max(0, (free.width() - frameW) / 2), free.y() + std::max(0, (free.height() - frameH) / 2));
  }

  bool placed_ = false;
  std::unique_ptr<ChmArchive> archive_;
  std::string path_;
  std::string home_;
  QTreeWidget* contents_ = nullptr;
  ChmBrowser* browser_ = nullptr;
};

std::vector<Viewer*>& Viewers() {
  static std::vector<Viewer*> viewers;
  return viewers;
}

void* DisplayTopic(const char* file) {
  if (!file || !*file || !qApp) return nullptr;
  // "help.chm::/page.html" names a page inside the file.
  std::string name = file, topic;
  if (const std::size_t sep = name.find("::"); sep != std::string::npos) {
    topic = name.substr(sep + 2);
    name.erase(sep);
  }
  const std::string path = win32::FileSystemName(name);
  for (Viewer* v : Viewers())
    if (v->Path() == path) {
      v->ShowTopic(topic);
      return v;
    }
  auto archive = std::make_unique<ChmArchive>(path);
  if (!archive->Open()) return nullptr;
  auto* viewer = new Viewer(std::move(archive), path);
  Viewers().push_back(viewer);
  viewer->ShowTopic(topic);
  return viewer;
}

void CloseAll() {
  std::vector<Viewer*> viewers;
  viewers.swap(Viewers());
  for (Viewer* v : viewers) delete v;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* HtmlHelpA(void* caller, const char* file, unsigned command,
                                                                   std::uintptr_t data) {
  (void)caller;
  (void)data;
  try {
    switch (command) {
      case kDisplayTopic: return DisplayTopic(file);
      case kCloseAll: CloseAll(); return nullptr;
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}
