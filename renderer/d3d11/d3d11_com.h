#pragma once

// Small helpers for COM references, for the files of this folder only. Needs
// the interface definitions, so it is included after the platform headers.

namespace osk::renderer {

template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

/// Releases the reference it holds when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { ReleaseCom(object_); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : object_(other.release()) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      ReleaseCom(object_);
      object_ = other.release();
    }
    return *this;
  }
  /// Takes a reference of its own on `object`.
  static ComRef Share(T* object) {
    ComRef ref;
    if (object != nullptr) object->AddRef();
    ref.object_ = object;
    return ref;
  }

  T* get() const { return object_; }
  T** put() {
    ReleaseCom(object_);
    return &object_;
  }
  T* operator->() const { return object_; }
  /// Hands the reference over to the caller.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace osk::renderer
