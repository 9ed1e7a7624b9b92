// The component model: every form, control, menu item, dialog and timer is a
// TComponent with a Name, an Owner and the components it owns in the order
// they were created (the order of the form resource), so that code can walk
// a window's components by class, name and order.
#pragma once

#include <vector>

#include "platform/win32/ansi.h"
#include "vcl/Classes.h"

enum TOperation { opInsert, opRemove };

// Gives a class its class name, as the class library reports it.
#define VCL_CLASS(name) \
 public:                \
  const char* ClassName() const override { return #name; }

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  virtual const char* ClassName() const { return "TComponent"; }

  const AnsiString& Name() const { return name_; }
  virtual void SetName(const AnsiString& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // The owned component of that name (names compare without case), or null.
  TComponent* FindComponent(const AnsiString& name) const;

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Destroys the owned components, the last created first.
  void DestroyComponents();

  // Destroys the component: BeforeDestruction (a form's OnDestroy runs
  // there, while the whole object still exists), then the destructor.
  // Components are always destroyed through Free.
  void Free();

  // Set once Free has begun on this component or any owner above it; events
  // are no longer dispatched to it.
  bool Destroying() const;

 protected:
  virtual void BeforeDestruction();
  // Told when a component owned here is inserted or removed.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void MarkDestroying();

  AnsiString name_;
  int tag_ = 0;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  bool destroying_ = false;
};

// Frees the component and empties the pointer.
template <class T>
void FreeAndNil(T*& component) {
  T* c = component;
  component = nullptr;
  if (c) c->Free();
}
