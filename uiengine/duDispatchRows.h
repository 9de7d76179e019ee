#pragma once
// Building dispatch rows from small captureless lambdas: the row's value
// types come from the lambda's own parameter and result types, so a row can
// never declare other arguments than its call takes.
//
//   duRow(u"RemoveAt", 3, DISPATCH_METHOD, [](duListBox* c, int i) { return c->RemoveAt(i); })
#include <tuple>
#include <type_traits>
#include <utility>

#include "uiengine/duDispatch.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duResBase.h"

namespace du_dispatch {

template <class T>
inline constexpr bool kIsPointerSized = std::is_same_v<T, HWND> || std::is_same_v<T, HMENU> ||
                                        std::is_same_v<T, HICON> || std::is_same_v<T, WPARAM> ||
                                        std::is_same_v<T, LPARAM> || std::is_same_v<T, WNDPROC>;

template <class T>
constexpr std::uint16_t TypeCode() {
  if constexpr (std::is_same_v<T, void>) return DU_VT_EMPTY;
  else if constexpr (kIsPointerSized<T>) return DU_VT_INT;
  else if constexpr (std::is_same_v<T, bool>) return DU_VT_BOOL;
  else if constexpr (std::is_same_v<T, float>) return DU_VT_FLOAT;
  else if constexpr (std::is_same_v<T, const char16_t*>) return DU_VT_STRING;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<duPlugin, std::remove_pointer_t<T>>)
    return DU_VT_OBJECT;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<duResBase, std::remove_pointer_t<T>>)
    return DU_VT_OBJECT;
  else if constexpr (std::is_integral_v<T>) return DU_VT_INT;
  else static_assert(sizeof(T) == 0, "no script type for this C++ type");
}

template <class T>
inline constexpr std::uint16_t kCode = TypeCode<T>();

template <class... A>
inline constexpr std::uint16_t kCodes[] = {TypeCode<A>()..., 0};

// Argument conversion: numbers convert among themselves; strings, objects
// and handles only from their own kind (an integer never becomes a pointer).
template <class T>
bool From(const duValue& v, T* out) {
  if constexpr (kIsPointerSized<T>) {
    if (v.kind == duValueKind::Handle) {
      if constexpr (std::is_pointer_v<T>) *out = reinterpret_cast<T>(v.handle);
      else *out = static_cast<T>(v.handle);
      return true;
    }
    if (v.kind == duValueKind::Empty || (v.kind == duValueKind::Int && v.i == 0)) {
      *out = T{};
      return true;
    }
    if constexpr (!std::is_pointer_v<T>) {
      if (v.kind == duValueKind::Int) {
        *out = static_cast<T>(v.i);
        return true;
      }
    }
    return false;
  } else if constexpr (std::is_same_v<T, const char16_t*>) {
    if (v.kind != duValueKind::String) return false;
    *out = v.s.c_str();
    return true;
  } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<duPlugin, std::remove_pointer_t<T>>) {
    if (v.kind == duValueKind::Empty) {
      *out = nullptr;
      return true;
    }
    if (v.kind != duValueKind::Object || v.resource != nullptr) return false;
    duPlugin* p = v.AsPlugin();
    *out = p != nullptr ? dynamic_cast<T>(p) : nullptr;
    return p == nullptr || *out != nullptr;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind == duValueKind::Bool) *out = v.b;
    else if (v.kind == duValueKind::Int) *out = v.i != 0;
    else return false;
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    if (v.kind == duValueKind::Float) *out = v.f;
    else if (v.kind == duValueKind::Int) *out = static_cast<float>(v.i);
    else return false;
    return true;
  } else {
    static_assert(std::is_integral_v<T>);
    if (v.kind == duValueKind::Int) *out = static_cast<T>(v.i);
    else if (v.kind == duValueKind::Bool) *out = v.b ? 1 : 0;
    else if (v.kind == duValueKind::Float) *out = static_cast<T>(v.f);
    else return false;
    return true;
  }
}

template <class T>
duValue To(T v) {
  if constexpr (kIsPointerSized<T> && std::is_pointer_v<T>) return duValue::Handle(reinterpret_cast<std::intptr_t>(v));
  else if constexpr (kIsPointerSized<T>) return duValue::Handle(static_cast<std::intptr_t>(v));
  else if constexpr (std::is_same_v<T, bool>) return duValue::Bool(v);
  else if constexpr (std::is_same_v<T, float>) return duValue::Float(v);
  else if constexpr (std::is_same_v<T, const char16_t*>) return duValue::String(v != nullptr ? v : u"");
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<duPlugin, std::remove_pointer_t<T>>)
    return duValue::Plugin(v);
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<duResBase, std::remove_pointer_t<T>>)
    return duValue::Resource(v);
  else return duValue::Int(static_cast<std::int32_t>(v));
}

template <class F>
struct Traits : Traits<decltype(&F::operator())> {};
template <class L, class R, class C, class... A>
struct Traits<R (L::*)(C*, A...) const> {
  using Result = R;
  using Class = C;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::uint32_t kArgCount = sizeof...(A);
  static constexpr const std::uint16_t* ArgCodes() { return kCodes<std::decay_t<A>...>; }
};

template <class F>
HRESULT Thunk(duPlugin* target, const duValue* args, duValue* result) {
  using T = Traits<F>;
  auto* object = dynamic_cast<typename T::Class*>(target);
  if (object == nullptr) return DISP_E_MEMBERNOTFOUND;
  typename T::Args values{};
  bool ok = true;
  std::apply([&](auto&... v) {
    int i = 0;
    ((ok = ok && From(args[i++], &v)), ...);
  }, values);
  if (!ok) return DISP_E_TYPEMISMATCH;
  F fn{};
  auto call = [&](auto&... v) { return fn(object, v...); };
  if constexpr (std::is_void_v<typename T::Result>) {
    std::apply(call, values);
    if (result != nullptr) *result = duValue{};
  } else {
    duValue out = To<typename T::Result>(std::apply(call, values));
    if (result != nullptr) *result = std::move(out);
  }
  return S_OK;
}

}  // namespace du_dispatch

template <class F>
constexpr duDispatchEntry duRow(const char16_t* name, DISPID id, std::uint32_t kind, F) {
  using T = du_dispatch::Traits<F>;
  static_assert(T::kArgCount <= kMaxDispatchArgs);
  const std::uint16_t* ret = nullptr;
  if constexpr (!std::is_void_v<typename T::Result>) ret = &du_dispatch::kCode<typename T::Result>;
  return duDispatchEntry{name, id, kind, ret, T::kArgCount, T::ArgCodes(), &du_dispatch::Thunk<F>};
}

// A property: its get row, then its put row, under one name and id.
#define DU_DISPATCH_PROP(Class, member, id, Type)                                                     \
  duRow(u## #member, id, DISPATCH_PROPERTYGET, [](Class* c) -> Type { return c->member(); }),         \
      duRow(u## #member, id, DISPATCH_PROPERTYPUT, [](Class* c, Type v) { c->member(v); })

#define DU_DISPATCH_END duDispatchEntry {}
