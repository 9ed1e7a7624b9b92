/*
 * Keeps the ownership tree of components: each one holds its owner and an ordered list of owned
 * components, and InsertComponent and RemoveComponent update both sides and call Notification on
 * the owner. Free marks the whole owned subtree as destroying, runs BeforeDestruction, frees owned
 * components last first and deletes the object, whose destructor then unlinks it from any owner.
 */
#include "vcl/Component.h"

#include <algorithm>

#include "vcl/SysUtils.h"

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::SetName(const AnsiString& name) { name_ = name; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw EListError(Format(SListIndexError, index));
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->owner_ == this) return;
  // A component moving between owners leaves the old owner's list first, so it sits in one list at
  // a time.
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) return;
  components_.erase(it);
  component->owner_ = nullptr;
  Notification(component, opRemove);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Removing first clears the child's owner, so the child's destructor does not search this list
    // again.
    RemoveComponent(c);
    c->Free();
  }
}

void TComponent::MarkDestroying() {
  destroying_ = true;
  for (TComponent* c : components_) c->MarkDestroying();
}

void TComponent::Free() {
  // Components freed by an owner's Free were already marked by MarkDestroying, so only the
  // component Free was called on runs BeforeDestruction.
  if (!destroying_) {
    destroying_ = true;
    BeforeDestruction();
  }
  MarkDestroying();
  // The owned components go while the whole owner still exists.
  DestroyComponents();
  delete this;
}

bool TComponent::Destroying() const {
  for (const TComponent* c = this; c; c = c->owner_)
    if (c->destroying_) return true;
  return false;
}

void TComponent::BeforeDestruction() {}

void TComponent::Notification(TComponent*, TOperation) {}
