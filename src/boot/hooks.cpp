#include "boot/hooks.h"

std::optional<std::span<const HOOK_HANDLER>> FindHook(std::span<const HOOK_RECORD> table, UINT32 id) {
  for (const HOOK_RECORD& record : table) {
    if (record.Id == id) return record.Handlers;
    if (record.Id == HOOK_TABLE_END) break;
  }
  return std::nullopt;
}

UINT64 DispatchHook(std::span<const HOOK_RECORD> table, UINT32 id, HOOK_HANDLER fallback,
                    const HOOK_ARGUMENTS& arguments, HOOK_RESULT rule) {
  UINT64 result = 0;
  ForEachHookHandler(table, id, fallback, [&](HOOK_HANDLER handler) {
    const UINT64 value = handler(arguments);
    result = rule == HOOK_RESULT_OR ? (result | value) : value;
  });
  return result;
}
