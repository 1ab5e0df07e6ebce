// Small COM helpers for the interfaces of webview2_abi.h: an owning
// pointer, objects with a reference count and QueryInterface by interface
// id, a handler made from a callable, and wide strings handed over with
// CoTaskMemAlloc.  Used by the window host, its options object and the test
// runtime alike, so each side holds and implements an interface the same way.
#pragma once

#ifdef _WIN32

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/webview2_abi.h"

namespace kinst::wv2 {

// Owns one reference.  Made from a raw pointer it adds a reference of its
// own; `adopt` takes over one the caller already holds.  (MinGW's WRL ComPtr
// adds a reference in Attach, unlike the original: not used here.)
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  ComRef(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  static ComRef adopt(T* p) {
    ComRef out;
    out.p_ = p;
    return out;
  }
  ComRef(const ComRef& other) : ComRef(other.p_) {}
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: lets go of the current object first.
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// An HRESULT as the eight hexadecimal digits it is documented by.
inline std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

// The interface pointer as the plain IUnknown the runtime's entry point takes.
template <class Iface>
IUnknown* as_unknown(Iface* p) {
  return reinterpret_cast<IUnknown*>(p);
}

// Asks `from` for interface `To`; empty when it has none.
template <class To, class From>
ComRef<To> query(From* from) {
  ComRef<To> out;
  if (from) from->QueryInterface(To::iid, reinterpret_cast<void**>(out.put()));
  return out;
}

// A string for an out-parameter the caller frees with CoTaskMemFree.
inline LPWSTR co_task_string(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  std::wmemcpy(out, text.data(), text.size());
  out[text.size()] = L'\0';
  return out;
}

// Takes a string the callee allocated with CoTaskMemAlloc and frees it.
inline std::wstring take_co_task_string(LPWSTR text) {
  std::wstring out = text ? std::wstring(text) : std::wstring();
  if (text) ::CoTaskMemFree(text);
  return out;
}

// The base of an object implementing one interface.  The interface pointer
// handed out points at `seat_`, whose second word leads back to the object;
// `Impl` fills its table with `unknown_slots()` and thunks that call `of`.
template <class Impl, class Iface>
class ComObject {
 public:
  using Interface = Iface;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Borrowed: no reference is added.
  Iface* get() { return &seat_.iface; }
  ULONG add_ref() { return ++refs_; }
  ULONG release() {
    ULONG left = --refs_;
    if (left == 0) delete static_cast<Impl*>(this);
    return left;
  }
  static Impl& of(Iface* p) { return *static_cast<Impl*>(reinterpret_cast<Seat*>(p)->owner); }

 protected:
  explicit ComObject(const typename Iface::Vtbl* table) {
    seat_.iface.vtbl = table;
    seat_.owner = this;
  }
  ~ComObject() = default;

  static constexpr UnknownSlots<Iface> unknown_slots() {
    return {
        [](Iface* self, REFIID iid, void** out) -> HRESULT { return of(self).query_interface(iid, out); },
        [](Iface* self) -> ULONG { return of(self).add_ref(); },
        [](Iface* self) -> ULONG { return of(self).release(); },
    };
  }

 private:
  struct Seat {
    Iface iface;
    ComObject* owner;
  };

  HRESULT query_interface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == kIidUnknown || iid == Iface::iid) {
      add_ref();
      *out = get();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  Seat seat_{};
  std::atomic<ULONG> refs_{1};
};

// A new object with one reference, owned by the returned pointer.
template <class Impl, class... Args>
ComRef<typename Impl::Interface> make_com(Args&&... args) {
  return ComRef<typename Impl::Interface>::adopt((new Impl(std::forward<Args>(args)...))->get());
}

// A completion or event handler that calls `fn`.  Nothing thrown inside may
// unwind into the runtime that invoked it.
template <class H>
class Callback final : public ComObject<Callback<H>, H> {
 public:
  using Fn = std::function<HRESULT(typename H::First, typename H::Second)>;
  explicit Callback(Fn fn) : ComObject<Callback<H>, H>(&kTable), fn_(std::move(fn)) {}

 private:
  static HRESULT STDMETHODCALLTYPE invoke(H* self, typename H::First a, typename H::Second b) {
    try {
      return Callback::of(self).fn_(a, b);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  static const typename H::Vtbl kTable;
  Fn fn_;
};

template <class H>
const typename H::Vtbl Callback<H>::kTable{Callback<H>::unknown_slots(), &Callback<H>::invoke};

template <class H>
ComRef<H> callback(typename Callback<H>::Fn fn) {
  return make_com<Callback<H>>(std::move(fn));
}

}  // namespace kinst::wv2

#endif  // _WIN32
