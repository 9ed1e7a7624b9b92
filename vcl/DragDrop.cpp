// Files dropped on a window: the drop handle of WM_DROPFILES.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <vector>

#include "vcl/Controls.h"

namespace win32 {

namespace {

// The contents behind a drop handle: the dropped files' local paths in the ANSI code page, in the
// order the drop listed them. CreateDropHandle allocates it, DragQueryFileA reads it and
// DragFinish frees it.
struct DropList {
  std::vector<std::string> names;
};

// Takes the drop of files on a window that accepts them and hands it to the
// control's dispatch as WM_DROPFILES.
class DropTarget : public QObject {
 public:
  explicit DropTarget(TWinControl* control) : control_(control) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDropEvent*>(e);
        // Drags that carry no URLs go on to the widget unaccepted.
        if (!d->mimeData()->hasUrls()) return false;
        d->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        std::vector<std::string> names;
        for (const QUrl& url : d->mimeData()->urls())
          if (url.isLocalFile()) names.push_back(Utf8ToAnsi(url.toLocalFile().toStdString()));
        // A drop with no local files is left to the widget, and no handle is made.
        if (names.empty()) return false;
        d->acceptProposedAction();
        HDROP drop = CreateDropHandle(names);
        // The control's WM_DROPFILES handling gets the handle as wParam; any exception goes to the
        // application's handler through Guard.
        vcl::Guard([&] { control_->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0); });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TWinControl* control_;
};

}  // namespace

HDROP CreateDropHandle(const std::vector<std::string>& ansiNames) { return new DropList{ansiNames}; }

void DragAcceptFiles(HWND window, BOOL accept) {
  auto* control = static_cast<TWinControl*>(window);
  if (!control || !control->Widget()) return;
  QWidget* w = control->Widget();
  const char* const kTarget = "vcl.dropTarget";
  // The filter is kept in a widget property, so repeated calls install at most one and the
  // switch-off call can find it.
  auto* target = static_cast<DropTarget*>(w->property(kTarget).value<void*>());
  if (accept && !target) {
    target = new DropTarget(control);
    target->setParent(w);
    w->installEventFilter(target);
    w->setProperty(kTarget, QVariant::fromValue(static_cast<void*>(target)));
  } else if (!accept && target) {
    w->removeEventFilter(target);
    w->setProperty(kTarget, QVariant());
    delete target;
  }
  w->setAcceptDrops(accept != 0);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
  auto* list = static_cast<DropList*>(drop);
  if (!list) return 0;
  // An index of all ones asks for the number of files.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(list->names.size());
  if (index >= list->names.size()) return 0;
  const std::string& name = list->names[index];
  if (!file) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  // At most size-1 bytes are copied to leave room for the terminator; a 10-byte name into size 8
  // copies 7 bytes and returns 7.
  const size_t n = std::min<size_t>(name.size(), size - 1);
  std::memcpy(file, name.data(), n);
  file[n] = '\0';
  return static_cast<UINT>(n);
}

void DragFinish(HDROP drop) { delete static_cast<DropList*>(drop); }

}  // namespace win32
