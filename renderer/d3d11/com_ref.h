#pragma once

// The one holder of COM references for the platform files. Needs the
// interface definitions, so it is included after the platform headers.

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
  explicit operator bool() const { return object_ != nullptr; }
  /// Lets go of the reference.
  void reset() { ReleaseCom(object_); }
  /// Asks the object for another of its interfaces into `other`.
  template <typename U>
  HRESULT As(ComRef<U>* other) const {
    if (object_ == nullptr) return E_POINTER;
    return object_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other->put()));
  }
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
