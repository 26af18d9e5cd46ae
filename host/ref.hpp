#pragma once
// Checked references to scene objects. An authored reference may be empty, or its
// target may have been destroyed; using it then throws a scene-authoring error
// instead of touching freed memory.
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "host/errors.hpp"

namespace rehabvr::host {

// `field`: the name of the authored field holding the reference, or null.
[[noreturn]] void throw_missing_reference(const std::type_info& type, const char* field = nullptr);

// Anything that is destroyed by the host keeps an "alive" flag its references check:
// a destroyed node or component reads as missing from the moment it is destroyed,
// even before its memory is released at the end of the frame.
class Object {
 public:
  virtual ~Object() = default;
  bool destroyed() const { return destroyed_; }

 protected:
  bool destroyed_ = false;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : ptr_(p) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : ptr_(other.weak()) {}
  Ref(T* p) {
    if (p) ptr_ = std::static_pointer_cast<T>(p->shared_from_this());
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(U& p) : Ref(static_cast<T*>(&p)) {}

  // The target, or nullptr when the reference is empty or its target was destroyed.
  T* get() const {
    auto p = ptr_.lock();
    if (!p || p->destroyed()) return nullptr;
    return p.get();
  }
  // The target; throws a scene-authoring error when there is none.
  T& operator*() const { return checked(); }
  T* operator->() const { return &checked(); }
  T& checked() const {
    T* p = get();
    if (!p) throw_missing_reference(typeid(T), field_);
    return *p;
  }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* o) const { return get() == o; }
  const std::weak_ptr<T>& weak() const { return ptr_; }
  void reset() { ptr_.reset(); }
  // The authored field this reference was loaded into (for errors); kept across assignment.
  void set_field_name(const char* name) { field_ = name; }
  const char* field_name() const { return field_; }
  // Safe on itself: the weak pointer is copied onto itself and the field name stays.
  Ref& operator=(const Ref& o) {  // NOLINT(bugprone-unhandled-self-assignment)
    ptr_ = o.ptr_;
    if (!field_) field_ = o.field_;
    return *this;
  }
  Ref(const Ref& o) = default;

 private:
  std::weak_ptr<T> ptr_;
  const char* field_ = nullptr;
};

}  // namespace rehabvr::host
