/*
 * Derives each row's argument and return codes from a lambda's signature at compile time. For each
 * lambda it generates a thunk that converts the incoming duValues to the parameter types, calls
 * the lambda on the target cast to its first parameter's class, and wraps the result back into a
 * duValue. Traits reads the lambda's call operator. TypeCode, From and To test handle types before
 * bool, float, strings, objects and integers, so an integral handle typedef is always carried at
 * full width.
 */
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
#include "uiengine/duResManager.h"
#include "uiengine/duStyleBase.h"
#include "uiengine/duWindowManager.h"

namespace du_dispatch {

// Includes the integral message parameters as well as pointer handles. Every later test checks
// this first, so these types never pass as plain integers or engine objects.
template <class T>
inline constexpr bool kIsPointerSized =
    std::is_same_v<T, HWND> || std::is_same_v<T, HMENU> || std::is_same_v<T, HICON> || std::is_same_v<T, WPARAM> ||
    std::is_same_v<T, LPARAM> || std::is_same_v<T, WNDPROC> || std::is_same_v<T, HFONT> || std::is_same_v<T, HCURSOR> ||
    std::is_same_v<T, HRGN> || std::is_same_v<T, HBITMAP> || std::is_same_v<T, HBRUSH> || std::is_same_v<T, HPEN>;

// The kind of engine object a C++ pointer type refers to (None: not one).
template <class T>
constexpr duObjectKind ObjectKindOf() {
  // Handles are excluded before the pointer-to-class tests, so a handle typedef is never taken for
  // an engine object.
  if constexpr (!std::is_pointer_v<T> || kIsPointerSized<T>)
    return duObjectKind::None;
  else {
    using C = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (!std::is_class_v<C>)
      return duObjectKind::None;
    else if constexpr (std::is_base_of_v<duPlugin, C>)
      return duObjectKind::Plugin;
    else if constexpr (std::is_base_of_v<duResBase, C>)
      return duObjectKind::Resource;
    else if constexpr (std::is_base_of_v<duStyleBase, C>)
      return duObjectKind::Style;
    else if constexpr (std::is_same_v<C, duResManager>)
      return duObjectKind::ResManager;
    else if constexpr (std::is_same_v<C, duWindowManager>)
      return duObjectKind::WindowManager;
    else
      return duObjectKind::None;
  }
}
template <class T>
inline constexpr bool kIsObject = ObjectKindOf<T>() != duObjectKind::None;

// The object a value refers to as a C++ pointer of type T (null when it is
// another kind, or a plugin that is gone).
template <class T>
T ObjectFrom(const duValue& v) {
  // The value's kind must equal T's root kind. dynamic_cast then narrows to the requested class
  // and gives null for another class, for example a duImage passed where a duFont* is wanted.
  constexpr duObjectKind kind = ObjectKindOf<T>();
  if (v.kind != duValueKind::Object || v.objectKind != kind) return nullptr;
  if constexpr (kind == duObjectKind::Plugin)
    return dynamic_cast<T>(v.AsPlugin());
  else if constexpr (kind == duObjectKind::Resource)
    return dynamic_cast<T>(v.AsResource());
  else if constexpr (kind == duObjectKind::Style)
    return dynamic_cast<T>(v.AsStyle());
  else if constexpr (kind == duObjectKind::ResManager)
    return v.AsResManager();
  else
    return v.AsWindowManager();
}

template <class T>
constexpr std::uint16_t TypeCode() {
  // bool and handle types are tested before the general integral case, so a bool parameter
  // declares 17 rather than 3 and an LPARAM declares 3 but travels as a Handle.
  if constexpr (std::is_same_v<T, void>)
    return DU_VT_EMPTY;
  else if constexpr (kIsPointerSized<T>)
    return DU_VT_INT;
  else if constexpr (std::is_same_v<T, bool>)
    return DU_VT_BOOL;
  else if constexpr (std::is_same_v<T, float>)
    return DU_VT_FLOAT;
  else if constexpr (std::is_same_v<T, const char16_t*>)
    return DU_VT_STRING;
  else if constexpr (kIsObject<T>)
    return DU_VT_OBJECT;
  else if constexpr (std::is_integral_v<T>)
    return DU_VT_INT;
  else
    static_assert(sizeof(T) == 0, "no script type for this C++ type");
}

template <class T>
inline constexpr std::uint16_t kCode = TypeCode<T>();

// Codes for a whole parameter list, ended by 0 so the dispatcher's count of codes can be checked
// against argCount.
template <class... A>
inline constexpr std::uint16_t kCodes[] = {TypeCode<A>()..., 0};

// Argument conversion: numbers convert among themselves; strings, objects
// and handles only from their own kind (an integer never becomes a pointer).
template <class T>
bool From(const duValue& v, T* out) {
  // A Handle value converts directly at full width, to either a pointer or an integral type.
  if constexpr (kIsPointerSized<T>) {
    if (v.kind == duValueKind::Handle) {
      if constexpr (std::is_pointer_v<T>)
        *out = reinterpret_cast<T>(v.handle);
      else
        *out = static_cast<T>(v.handle);
      return true;
    }
    // Empty or integer zero gives a null handle or a zero parameter.
    if (v.kind == duValueKind::Empty || (v.kind == duValueKind::Int && v.i == 0)) {
      *out = T{};
      return true;
    }
    // The placement handles of SetWindowPos (top, bottom, topmost, not
    // topmost) are small numbers, never windows.
    if constexpr (std::is_same_v<T, HWND>) {
      // Only -2 to 1 are accepted; any other integer given for an HWND falls through and fails.
      if (v.kind == duValueKind::Int && v.i >= -2 && v.i <= 1) {
        *out = reinterpret_cast<HWND>(static_cast<std::intptr_t>(v.i));
        return true;
      }
    }
    // Integral handle types such as WPARAM also accept a 32-bit integer; pointer handles do not.
    if constexpr (!std::is_pointer_v<T>) {
      if (v.kind == duValueKind::Int) {
        *out = static_cast<T>(v.i);
        return true;
      }
    }
    return false;
  } else if constexpr (std::is_same_v<T, const char16_t*>) {
    // The pointer refers into the argument's own string, so it stays valid for as long as the args
    // array lives, which spans the whole call.
    if (v.kind != duValueKind::String) return false;
    *out = v.s.c_str();
    return true;
  } else if constexpr (kIsObject<T>) {
    // An Empty value or an object of kind None becomes a null pointer, which the row's lambda
    // receives as is.
    if (v.kind == duValueKind::Empty || (v.kind == duValueKind::Object && v.objectKind == duObjectKind::None)) {
      *out = nullptr;
      return true;
    }
    if (v.kind != duValueKind::Object || v.objectKind != ObjectKindOf<T>()) return false;
    *out = ObjectFrom<T>(v);
    // A plugin that is gone passes as null; one of another class is refused.
    return *out != nullptr || (ObjectKindOf<T>() == duObjectKind::Plugin && v.AsPlugin() == nullptr);
  } else if constexpr (std::is_same_v<T, bool>) {
    // An integer converts to true when non-zero; a float is refused.
    if (v.kind == duValueKind::Bool)
      *out = v.b;
    else if (v.kind == duValueKind::Int)
      *out = v.i != 0;
    else
      return false;
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    if (v.kind == duValueKind::Float)
      *out = v.f;
    else if (v.kind == duValueKind::Int)
      *out = static_cast<float>(v.i);
    else
      return false;
    return true;
  } else {
    static_assert(std::is_integral_v<T>);
    // A float converts by truncation toward zero, so 2.7 becomes 2; a string is refused.
    if (v.kind == duValueKind::Int)
      *out = static_cast<T>(v.i);
    else if (v.kind == duValueKind::Bool)
      *out = v.b ? 1 : 0;
    else if (v.kind == duValueKind::Float)
      *out = static_cast<T>(v.f);
    else
      return false;
    return true;
  }
}

template <class T>
duValue To(T v) {
  // Handles go out as Handle values and a null string becomes an empty String. Object pointers go
  // out tagged with their root kind, and any remaining integral type is narrowed to 32 bits.
  if constexpr (kIsPointerSized<T> && std::is_pointer_v<T>)
    return duValue::Handle(reinterpret_cast<std::intptr_t>(v));
  else if constexpr (kIsPointerSized<T>)
    return duValue::Handle(static_cast<std::intptr_t>(v));
  else if constexpr (std::is_same_v<T, bool>)
    return duValue::Bool(v);
  else if constexpr (std::is_same_v<T, float>)
    return duValue::Float(v);
  else if constexpr (std::is_same_v<T, const char16_t*>)
    return duValue::String(v != nullptr ? v : u"");
  else if constexpr (ObjectKindOf<T>() == duObjectKind::Plugin)
    return duValue::Plugin(v);
  else if constexpr (ObjectKindOf<T>() == duObjectKind::Resource)
    return duValue::Resource(v);
  else if constexpr (ObjectKindOf<T>() == duObjectKind::Style)
    return duValue::Style(v);
  else if constexpr (ObjectKindOf<T>() == duObjectKind::ResManager)
    return duValue::ResManager(v);
  else if constexpr (ObjectKindOf<T>() == duObjectKind::WindowManager)
    return duValue::WindowManager(v);
  else
    return duValue::Int(static_cast<std::int32_t>(v));
}

// A lambda's traits are those of its call operator. The specialisation below matches only a const
// operator whose first parameter is the target class pointer, as captureless, non-mutable lambdas
// have.
template <class F>
struct Traits : Traits<decltype(&F::operator())> {};
template <class L, class R, class C, class... A>
struct Traits<R (L::*)(C*, A...) const> {
  using Result = R;
  using Class = C;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::uint32_t kArgCount = sizeof...(A);
  // Decayed types, so a parameter declared as const T& maps to the same code as T.
  static constexpr const std::uint16_t* ArgCodes() { return kCodes<std::decay_t<A>...>; }
};

template <class F>
HRESULT Thunk(const duValue& target, const duValue* args, duValue* result) {
  using T = Traits<F>;
  // A target of the wrong class answers not found rather than type mismatch.
  auto* object = ObjectFrom<typename T::Class*>(target);
  if (object == nullptr) return DISP_E_MEMBERNOTFOUND;
  // Values are value-initialised, so parameters left unconverted after an early failure hold zero.
  typename T::Args values{};
  bool ok = true;
  std::apply(
      [&](auto&... v) {
        // The comma fold converts in parameter order. Once ok is false, && skips the later From
        // calls, and i++ is skipped with them.
        int i = 0;
        ((ok = ok && From(args[i++], &v)), ...);
      },
      values);
  if (!ok) return DISP_E_TYPEMISMATCH;
  // A captureless lambda is default-constructible, so a fresh one behaves exactly like the one
  // passed to duRow.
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
  // A row with more than kMaxDispatchArgs parameters fails to compile rather than at call time.
  static_assert(T::kArgCount <= kMaxDispatchArgs);
  const std::uint16_t* ret = nullptr;
  // The return code points at a constexpr variable template, so the row may keep the pointer; null
  // marks a void call.
  if constexpr (!std::is_void_v<typename T::Result>) ret = &du_dispatch::kCode<typename T::Result>;
  return duDispatchEntry{name, id, kind, ret, T::kArgCount, T::ArgCodes(), &du_dispatch::Thunk<F>};
}

// A property: its get row, then its put row, under one name and id.
#define DU_DISPATCH_PROP(Class, member, id, Type)                                             \
  duRow(u## #member, id, DISPATCH_PROPERTYGET, [](Class* c) -> Type { return c->member(); }), \
      duRow(u## #member, id, DISPATCH_PROPERTYPUT, [](Class* c, Type v) { c->member(v); })

// A default row has kind 0 and so ends the table for every row scan.
#define DU_DISPATCH_END \
  duDispatchEntry {}
