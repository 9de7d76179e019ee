/*
 * Implements the tagged value's constructors and typed accessors, and the name and id lookups over
 * chained dispatch tables. A call first resolves its target to a table: a plugin's own table, or
 * an engine table chosen by object kind. It then finds the row by id, walking base tables, and
 * moves a property put from its get row to the put row that follows it. Next it checks the
 * argument count against the row's declared types and runs the row's call. The call's result is
 * passed on only when the row declares a return type.
 */
#include "uiengine/duDispatch.h"

#include <string_view>

#include "platform/Text.h"
#include "uiengine/duPlugin.h"
#include "uiengine/UiEngineLog.h"

duValue duValue::Int(std::int32_t v) {
  duValue out;
  out.kind = duValueKind::Int;
  out.i = v;
  return out;
}
duValue duValue::Float(float v) {
  duValue out;
  out.kind = duValueKind::Float;
  out.f = v;
  return out;
}
duValue duValue::Bool(bool v) {
  duValue out;
  out.kind = duValueKind::Bool;
  out.b = v;
  return out;
}
duValue duValue::String(std::u16string v) {
  duValue out;
  out.kind = duValueKind::String;
  out.s = std::move(v);
  return out;
}
// A null plugin still gives an Object value, but with objectKind None, which AsPlugin and the
// argument conversions read as null.
duValue duValue::Plugin(duPlugin* p) {
  duValue out;
  out.kind = duValueKind::Object;
  if (p != nullptr) {
    out.objectKind = duObjectKind::Plugin;
    out.plugin = p->GetHandle();
  }
  return out;
}
namespace {
// Same shape for non-plugin objects: a null pointer leaves objectKind None.
duValue MakeObject(duObjectKind kind, void* object) {
  duValue out;
  out.kind = duValueKind::Object;
  if (object != nullptr) {
    out.objectKind = kind;
    out.object = object;
  }
  return out;
}
template <class T>
T* ObjectAs(const duValue& v, duObjectKind kind) {
  // Only the recorded kind is compared; the stored pointer is cast to T without checking its
  // dynamic type.
  return v.kind == duValueKind::Object && v.objectKind == kind ? static_cast<T*>(v.object) : nullptr;
}
}  // namespace

duValue duValue::Resource(duResBase* r) { return MakeObject(duObjectKind::Resource, r); }
duValue duValue::Style(duStyleBase* s) { return MakeObject(duObjectKind::Style, s); }
duValue duValue::ResManager(duResManager* m) { return MakeObject(duObjectKind::ResManager, m); }
duValue duValue::WindowManager(duWindowManager* m) { return MakeObject(duObjectKind::WindowManager, m); }
duValue duValue::Handle(std::intptr_t v) {
  duValue out;
  out.kind = duValueKind::Handle;
  out.handle = v;
  return out;
}
duPlugin* duValue::AsPlugin() const {
  // Reads through the handle, so a plugin removed after the value was made comes back as null.
  return kind == duValueKind::Object && objectKind == duObjectKind::Plugin ? plugin.Get() : nullptr;
}
duResBase* duValue::AsResource() const { return ObjectAs<duResBase>(*this, duObjectKind::Resource); }
duStyleBase* duValue::AsStyle() const { return ObjectAs<duStyleBase>(*this, duObjectKind::Style); }
duResManager* duValue::AsResManager() const { return ObjectAs<duResManager>(*this, duObjectKind::ResManager); }
duWindowManager* duValue::AsWindowManager() const {
  return ObjectAs<duWindowManager>(*this, duObjectKind::WindowManager);
}

// Counts only this table's own rows up to the kind-0 terminator, not those of its bases.
int duDispatchRowCount(const duDispatchTable* table) {
  if (table == nullptr || table->rows == nullptr) return 0;
  int n = 0;
  while (table->rows[n].kind != 0) ++n;
  return n;
}

namespace {

const duDispatchTable* NextTable(const duDispatchTable* table) {
  return table->base != nullptr ? table->base() : nullptr;
}

// The derived table is searched before each base in turn, and the first match wins. For a property
// the get row precedes the put row, so its name yields their shared id.
const duDispatchEntry* FindByName(const duDispatchTable* table, std::u16string_view name) {
  for (const duDispatchTable* t = table; t != nullptr; t = NextTable(t)) {
    for (const duDispatchEntry* row = t->rows; row != nullptr && row->kind != 0; ++row)
      if (name == row->name) return row;
  }
  return nullptr;
}

const duDispatchEntry* FindById(const duDispatchTable* table, DISPID id) {
  for (const duDispatchTable* t = table; t != nullptr; t = NextTable(t)) {
    for (const duDispatchEntry* row = t->rows; row != nullptr && row->kind != 0; ++row)
      if (row->id == id) return row;
  }
  return nullptr;
}

// Counts declared argument codes up to the 0 terminator; a null list counts as none.
int CountCodes(const std::uint16_t* codes) {
  int n = 0;
  while (codes != nullptr && codes[n] != 0) ++n;
  return n;
}

}  // namespace

HRESULT duGetIDsOfNames(const duDispatchTable* table, const char16_t* const* names, int count, DISPID* ids) {
  // A zero or negative count succeeds without reading names or writing ids.
  if (count <= 0) return S_OK;
  if (names == nullptr || ids == nullptr) return DISP_E_UNKNOWNNAME;
  // Every name is looked up, so a caller never reads an id left unwritten.
  HRESULT result = S_OK;
  for (int i = 0; i < count; ++i) {
    const duDispatchEntry* row = names[i] != nullptr && table != nullptr ? FindByName(table, names[i]) : nullptr;
    ids[i] = row != nullptr ? row->id : DISPID_UNKNOWN;
    if (row == nullptr) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT duInvoke(const duDispatchTable* table, const duValue& target, DISPID id, std::uint32_t flags,
                 const duValue* args, int argCount, duValue* result) {
  // Only Object values can be targets, so an Int or Empty target is refused before any lookup.
  if (id == DISPID_UNKNOWN || table == nullptr || target.kind != duValueKind::Object) return DISP_E_MEMBERNOTFOUND;
  const duDispatchEntry* row = FindById(table, id);
  if (row == nullptr) return DISP_E_MEMBERNOTFOUND;
  // A put that lands on a get row moves to the next row, which must be a put row with the same id.
  // If the next row has another id or is the terminator, the property is read-only and the call
  // answers not found.
  if (flags == DISPATCH_PROPERTYPUT && row->kind == DISPATCH_PROPERTYGET) {
    const duDispatchEntry* put = row + 1;
    if (put->kind != DISPATCH_PROPERTYPUT || put->id != id) return DISP_E_MEMBERNOTFOUND;
    row = put;
  }
  // The row's code list must match its declared count, and the caller must pass exactly that many
  // arguments, at most kMaxDispatchArgs. For example, a row with two codes called with one
  // argument fails here.
  if (CountCodes(row->argTypes) != static_cast<int>(row->argCount) || argCount != static_cast<int>(row->argCount) ||
      argCount > kMaxDispatchArgs)
    return DISP_E_BADPARAMCOUNT;
  if (argCount > 0 && args == nullptr) return DISP_E_BADPARAMCOUNT;
  if (row->call == nullptr) return DISP_E_MEMBERNOTFOUND;
  duValue out;
  // The call writes into a local value, so *result is left untouched whenever the call fails.
  const HRESULT hr = row->call(target, args, &out);
  if (hr != S_OK) {
    LOG4CPLUS_WARN(UiEngineLog(), "dispatch: " + platform::utf16_to_utf8(row->name) + " refused its arguments");
    return hr;
  }
  // A row without a return type hands back Empty even if its call stored something.
  if (result != nullptr) *result = row->returnType != nullptr && *row->returnType != 0 ? std::move(out) : duValue{};
  return S_OK;
}

const duDispatchTable* duGetDispatchTable(const duValue& object) {
  if (object.kind != duValueKind::Object) return nullptr;
  if (object.objectKind == duObjectKind::Plugin) {
    duPlugin* p = object.AsPlugin();
    return p != nullptr ? duGetDispatchTable(p) : nullptr;
  }
  // Every non-plugin object takes an engine table chosen by its kind and class.
  return duGetEngineDispatchTable(object);
}

HRESULT duGetIDsOfNames(const duValue& target, const char16_t* const* names, int count, DISPID* ids) {
  return duGetIDsOfNames(duGetDispatchTable(target), names, count, ids);
}

HRESULT duGetIDsOfNames(duPlugin* target, const char16_t* const* names, int count, DISPID* ids) {
  return duGetIDsOfNames(target != nullptr ? duGetDispatchTable(target) : nullptr, names, count, ids);
}

HRESULT duInvoke(const duValue& target, DISPID id, std::uint32_t flags, const duValue* args, int argCount,
                 duValue* result) {
  const duDispatchTable* table = duGetDispatchTable(target);
  if (table == nullptr) return DISP_E_MEMBERNOTFOUND;
  return duInvoke(table, target, id, flags, args, argCount, result);
}

HRESULT duInvoke(duPlugin* target, DISPID id, std::uint32_t flags, const duValue* args, int argCount, duValue* result) {
  if (target == nullptr) return DISP_E_MEMBERNOTFOUND;
  return duInvoke(duValue::Plugin(target), id, flags, args, argCount, result);
}
