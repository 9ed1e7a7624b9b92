// Image lists: the pictures of tool buttons.
#pragma once

#include <QIcon>
#include <vector>

#include "vcl/Component.h"
#include "vcl/Graphics.h"

class TImageList : public TComponent {
  VCL_CLASS(TImageList)

 public:
  explicit TImageList(TComponent* owner) : TComponent(owner) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  int Count() const { return static_cast<int>(icons_.size()); }
  // Appends the icon and returns its index, which is the count minus one after the push, so the
  // first icon added gets index 0.
  int AddIcon(const QIcon& icon) {
    icons_.push_back(icon);
    return Count() - 1;
  }
  int Add(TBitmap* bitmap);
  // An index outside 0..Count()-1 gives an empty QIcon instead of failing.
  QIcon Icon(int index) const {
    return index >= 0 && index < Count() ? icons_[static_cast<size_t>(index)] : QIcon();
  }
  void Clear() { icons_.clear(); }

 private:
  // Width and height default to 16 and are only stored here; SetSize does not resize or drop icons
  // already held.
  int width_ = 16;
  int height_ = 16;
  std::vector<QIcon> icons_;
};
