#pragma once
// What a participant of one role may do to a participant of another role in
// the classroom's participant list. The answer comes from a fixed table; while
// the classroom is locked every answer is "no".
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class CRolePermission {
 public:
  // Tells whether the classroom is locked right now. The participant list
  // passes a reader of the classroom state; none means never locked.
  using LockedQuery = std::function<bool()>;

  explicit CRolePermission(LockedQuery isLocked = {});

  // The flag stored for (own role, target role, operation), 0 when none or
  // while the classroom is locked. A flag above 0 grants.
  int32_t HasPermission(int32_t ownRole, int32_t targetRole, int32_t operation) const;

  // The built-in list, as compiled into the program.
  static std::string_view BuiltInList();

 private:
  void Parse(std::string_view list);
  static std::string_view TrimTabs(std::string_view entry);

  std::map<std::string, int32_t> m_permissions;
  LockedQuery m_isLocked;
};
