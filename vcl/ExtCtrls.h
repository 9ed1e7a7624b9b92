// Panels, radio groups, timers and images.
#pragma once

#include <vector>

#include "vcl/StdCtrls.h"

class QRadioButton;
class QTimer;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TCustomControl {
  VCL_CLASS(TCustomPanel)

 public:
  explicit TCustomPanel(TComponent* owner);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int w);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle s);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  void Paint() override;
  void TextChanged() override { Invalidate(); }
  void FontChanged() override;
  void ColorChanged() override;
  TRect AlignRect() const override;

 private:
  int Inset() const;
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = bsNone;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
  VCL_CLASS(TPanel)

 public:
  explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
};

class TCustomRadioGroup : public TCustomGroupBox {
  VCL_CLASS(TCustomRadioGroup)

 public:
  explicit TCustomRadioGroup(TComponent* owner);
  ~TCustomRadioGroup() override;
  TStrings* Items() { return &items_; }
  const TStrings* Items() const { return &items_; }
  // OnClick runs whenever the checked item really changes, by the operator
  // or by code; -1 checks none and fires nothing.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int columns);
  // The radio button of an item, for the operator's clicks.
  QRadioButton* Button(int index) const;

 protected:
  void BoundsChanged() override;
  void FontChanged() override;
  void EnabledChanged() override;
  bool ClickOnMouseUp() const override { return false; }

 private:
  void ItemsChanged();
  void Arrange();
  void ButtonToggled(int index, bool on);
  TControlStrings items_;
  std::vector<QRadioButton*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
  VCL_CLASS(TRadioGroup)

 public:
  explicit TRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}
};

// A timer: OnTimer runs from the message loop every Interval milliseconds
// of the process clock while Enabled.
class TTimer : public TComponent {
  VCL_CLASS(TTimer)

 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;
  // Applies a change of OnTimer.
  void Update();

 private:
  void Fire();
  QTimer* timer_;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

class TImage : public TGraphicControl {
  VCL_CLASS(TImage)

 public:
  explicit TImage(TComponent* owner);
  TPicture* Picture() { return &picture_; }
  // The picture's canvas; an empty picture gets a bitmap of the image's size.
  TCanvas* Canvas();
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);

 private:
  TPicture picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;

 public:
  void PaintWith(QPainter* painter);
};

// A bar that the operator drags to resize the control it sits beside: the
// one aligned the same way that touches it on the side away from the edge
// the splitter is aligned to (a splitter aligned alTop resizes the alTop
// control just above it).
class TSplitter : public TGraphicControl {
  VCL_CLASS(TSplitter)

 public:
  explicit TSplitter(TComponent* owner);
  // Neither the neighbour nor the space left for the others gets smaller.
  int MinSize() const { return minSize_; }
  void SetMinSize(int v) { minSize_ = v < 1 ? 1 : v; }
  // The control a drag resizes, or null.
  TControl* ResizeControl() const;
  // Runs after a drag has resized the neighbour.
  TNotifyEvent OnMoved;

 protected:
  void DoMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoMouseMove(TShiftState shift, int x, int y) override;
  void DoMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  bool ClickOnMouseUp() const override { return false; }
  void BoundsChanged() override;

 private:
  bool Horizontal() const { return Align() == alTop || Align() == alBottom; }
  void DragTo(int screenPos);
  int minSize_ = 30;
  // Thickness across the axis it was last laid out on; a change of axis
  // keeps it.
  int thickness_ = 3;
  bool wasHorizontal_ = false;
  TControl* dragging_ = nullptr;
  int dragStart_ = 0;
  int startSize_ = 0;
  int maxSize_ = 0;
  bool moved_ = false;
};
