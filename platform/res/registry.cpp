/*
 * Finds menus, dialogs, pictures and help tables by id in the one module the program has set.
 */
#include <atomic>

#include "platform/resource.h"

namespace {
std::atomic<const ResourceModule*> g_module{nullptr};

// Linear search: of entries sharing an id the first wins, and the result points into the module's
// own table.
template <typename T>
const T* FindById(std::span<const T> items, ULONG id) {
  for (const T& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

const ResourceModule& Module() {
  static const ResourceModule kEmpty{};
  const ResourceModule* m = g_module.load(std::memory_order_acquire);
  return m ? *m : kEmpty;
}
}  // namespace

// Keeps only the pointer, so the module must outlive its use; release pairs with Module()'s
// acquire.
void ResSetProgramModule(const ResourceModule* module) { g_module.store(module, std::memory_order_release); }
const MenuTemplate* ResFindMenu(ULONG id) { return FindById(Module().menus, id); }
const DlgTemplate* ResFindDialog(ULONG id) { return FindById(Module().dialogs, id); }
const PictureDef* ResFindPicture(ULONG id) { return FindById(Module().pictures, id); }
const HelpTable* ResFindHelpTable(ULONG id) { return FindById(Module().helpTables, id); }
const HelpSubtable* ResFindHelpSubtable(ULONG id) { return FindById(Module().helpSubtables, id); }
