#pragma once
// Calling the engine's objects by name: each plugin class has a static table
// of rows {name, id, kind, value types, call}, and a lookup walks the class's
// table and then its bases' tables, so a derived row is found before a base
// row with the same name or id. Values cross as duValue, a small tagged value
// whose objects and handles are pointer-sized.
//
// UI thread only, like every other engine operation; the tables never change.
#include <cstdint>
#include <string>

#include "uiengine/duPluginHandle.h"
#include "platform/msg/WinTypes.h"

class duPlugin;
class duResBase;
class duResManager;
class duStyleBase;
class duWindowManager;

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr DISPID DISPID_UNKNOWN = -1;

// Row kinds; 0 ends a table.
constexpr std::uint32_t DISPATCH_METHOD = 1;
constexpr std::uint32_t DISPATCH_PROPERTYGET = 2;
constexpr std::uint32_t DISPATCH_PROPERTYPUT = 4;

// A row has at most this many arguments.
constexpr int kMaxDispatchArgs = 8;

// What a value holds. Rows declare their types with the script type codes
// (duVarType: 3 integer, 4 float, 9 object, 17 boolean, 224 string); a
// pointer-sized integer (a window, menu or icon handle, a message parameter
// or result) is declared as an integer but kept at full width here.
enum class duValueKind { Empty, Int, Float, Bool, String, Object, Handle };

// What an Object value refers to. Plugins are held by handle, so a removed
// plugin reads as null; resources and styles live until their owner (the
// resource manager, a style group) destroys them.
enum class duObjectKind { None, Plugin, Resource, Style, ResManager, WindowManager };

struct duValue {
  duValueKind kind = duValueKind::Empty;
  std::int32_t i = 0;
  float f = 0;
  bool b = false;
  std::u16string s;
  duObjectKind objectKind = duObjectKind::None;
  duPluginHandle plugin;
  void* object = nullptr;  // every object kind but plugins
  std::intptr_t handle = 0;

  static duValue Int(std::int32_t v);
  static duValue Float(float v);
  static duValue Bool(bool v);
  static duValue String(std::u16string v);
  static duValue Plugin(duPlugin* p);
  static duValue Resource(duResBase* r);
  static duValue Style(duStyleBase* s);
  static duValue ResManager(duResManager* m);
  static duValue WindowManager(duWindowManager* m);
  static duValue Handle(std::intptr_t v);
  duPlugin* AsPlugin() const;
  duResBase* AsResource() const;
  duStyleBase* AsStyle() const;
  duResManager* AsResManager() const;
  duWindowManager* AsWindowManager() const;
};

// Calls a row's operation on `target` with exactly the row's arguments, in
// call order; stores the result (Empty for an operation without one).
// DISP_E_TYPEMISMATCH when an argument cannot become the parameter's type.
using duRowCall = HRESULT (*)(const duValue& target, const duValue* args, duValue* result);

struct duDispatchEntry {
  const char16_t* name = nullptr;
  DISPID id = 0;
  std::uint32_t kind = 0;
  const std::uint16_t* returnType = nullptr;  // null: none
  std::uint32_t argCount = 0;
  const std::uint16_t* argTypes = nullptr;  // zero-terminated, one per argument
  duRowCall call = nullptr;
};

struct duDispatchTable {
  // Null, or a getter that answers null, ends the chain.
  const duDispatchTable* (*base)() = nullptr;
  const duDispatchEntry* rows = nullptr;  // ended by a row of kind 0
};

// The table of the object's most derived class that has one (null for an
// empty value or a plugin that is gone).
const duDispatchTable* duGetDispatchTable(duPlugin* plugin);
const duDispatchTable* duGetDispatchTable(const duValue& object);
int duDispatchRowCount(const duDispatchTable* table);

// Every name gets its id, or DISPID_UNKNOWN and the call answers
// DISP_E_UNKNOWNNAME; names are matched exactly, letter case included.
HRESULT duGetIDsOfNames(const duValue& target, const char16_t* const* names, int count, DISPID* ids);
HRESULT duGetIDsOfNames(duPlugin* target, const char16_t* const* names, int count, DISPID* ids);
// `args` in call order. A put on a property finds its get row first and
// calls the put row after it.
HRESULT duInvoke(const duValue& target, DISPID id, std::uint32_t flags, const duValue* args, int argCount,
                 duValue* result);
HRESULT duInvoke(duPlugin* target, DISPID id, std::uint32_t flags, const duValue* args, int argCount, duValue* result);

// The same two over an explicit table.
HRESULT duGetIDsOfNames(const duDispatchTable* table, const char16_t* const* names, int count, DISPID* ids);
HRESULT duInvoke(const duDispatchTable* table, const duValue& target, DISPID id, std::uint32_t flags,
                 const duValue* args, int argCount, duValue* result);

// The tables of the engine's own classes (the resource and style kinds, the
// two managers); plugin tables are found by duGetDispatchTable(duPlugin*).
const duDispatchTable* duGetEngineDispatchTable(const duValue& object);
