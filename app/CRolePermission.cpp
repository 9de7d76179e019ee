/*
 * Parses the built-in semicolon-separated list once, in the constructor, into a map from
 * "own-target-operation" keys to flags. Lookups format the three numbers into the same key. The
 * locked query, when one is given, is asked on every lookup before the map.
 */
#include "app/CRolePermission.h"

#include <charconv>
#include <cstdio>

namespace {

// Entries are "own-target-operation:flag"; the tabs in front of every entry
// after the first are part of the list as it was always written.
constexpr std::string_view kPermissionList =
    ";3-5-1:1;\t\t3-2-1:1;\t\t3-3-1:1;\t\t3-2-3:1;\t\t3-1-3:1;\t\t3-1-7:1;"
    "\t\t3-1-10:1;\t\t5-5-1:1;\t\t5-2-1:1;\t\t5-3-1:1;\t\t5-2-3:1;\t\t5-1-3:1;"
    "\t\t5-1-7:1;\t\t5-1-10:1;\t\t2-1-1:1;\t\t2-1-2:1;\t\t2-1-3:1;\t\t2-1-4:1;"
    "\t\t2-1-5:1;\t\t2-1-7:1;\t\t2-1-8:1;\t\t2-1-9:1;\t\t2-2-9:1;\t\t2-1-10:1;"
    "\t\t2-1-11:1;\t\t2-1-12:1;\t\t2-1-13:1;\t\t1-2-1:1;\t\t2-2-1:1;\t\t1-1-1:1;";

}  // namespace

CRolePermission::CRolePermission(LockedQuery isLocked) : m_isLocked(std::move(isLocked)) { Parse(kPermissionList); }

std::string_view CRolePermission::BuiltInList() { return kPermissionList; }

std::string_view CRolePermission::TrimTabs(std::string_view entry) {
  size_t first = entry.find_first_not_of('\t');
  // An entry made only of tabs gives an empty view, which Parse skips.
  if (first == std::string_view::npos) return {};
  size_t last = entry.find_last_not_of('\t');
  return entry.substr(first, last - first + 1);
}

void CRolePermission::Parse(std::string_view list) {
  // Entries lie between two ';', so any text before the first or after the last separator is
  // ignored.
  size_t pos = list.find(';');
  while (pos != std::string_view::npos) {
    size_t next = list.find(';', pos + 1);
    if (next == std::string_view::npos) break;
    std::string_view entry = TrimTabs(list.substr(pos + 1, next - pos - 1));
    pos = next;
    size_t colon = entry.find(':');
    if (entry.empty() || colon == std::string_view::npos) continue;
    int32_t flag = 0;
    std::string_view value = entry.substr(colon + 1);
    // A flag that does not parse stays 0, which grants nothing.
    std::from_chars(value.data(), value.data() + value.size(), flag);
    // emplace keeps the first flag of a key listed twice
    m_permissions.emplace(std::string(entry.substr(0, colon)), flag);
  }
}

int32_t CRolePermission::HasPermission(int32_t ownRole, int32_t targetRole, int32_t operation) const {
  if (m_isLocked && m_isLocked()) return 0;
  char key[50];
  // (2, 1, 7), for example, becomes "2-1-7"; 50 bytes hold three 32-bit numbers with their signs
  // and dashes.
  std::snprintf(key, sizeof key, "%d-%d-%d", ownRole, targetRole, operation);
  auto it = m_permissions.find(key);
  return it == m_permissions.end() ? 0 : it->second;
}
