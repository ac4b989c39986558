// The layer's tables of objects by handle (profiles, semaphores, threads,
// windows, memory blocks): one lock, the objects by handle and the next
// handle to give out. Each exists once per process (TheTable).
#pragma once
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <type_traits>
#include <utility>

namespace plat {

// Handles given out start at `first` (1 unless given), pass over those in
// use and, after the largest, start at `first` again; 0 is never given out.
// A table keyed by the caller's own handles (addresses) gives out none. The owner may keep
// more state beside the table under the same `lock`.
template <typename Handle, typename Value>
class HandleTable {
 public:
  HandleTable() : first_(FirstDefault()), next_(first_) {}
  explicit HandleTable(Handle first) : first_(first), next_(first) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  std::mutex lock;

  // The rest: `lock` held.

  // Stores the value under a new handle and returns it.
  Handle Add(Value value) {
    while (next_ == Handle{} || entries_.count(next_) != 0) Advance();
    const Handle h = next_;
    Advance();
    entries_.emplace(h, std::move(value));
    return h;
  }
  // Stores the value under a handle the caller chose (an address).
  void Put(Handle h, Value value) { entries_.insert_or_assign(h, std::move(value)); }
  // The value of a handle, or null.
  Value* Find(Handle h) {
    auto it = entries_.find(h);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Removes a handle, returning its value; nothing for an unknown handle.
  std::optional<Value> Take(Handle h) {
    auto it = entries_.find(h);
    if (it == entries_.end()) return std::nullopt;
    std::optional<Value> v(std::move(it->second));
    entries_.erase(it);
    return v;
  }
  std::size_t Size() const { return entries_.size(); }
  // f(handle, value) for every entry, in no particular order.
  template <typename F>
  void ForEach(F&& f) {
    for (auto& [h, v] : entries_) f(h, v);
  }

 private:
  static constexpr Handle FirstDefault() {
    if constexpr (std::is_integral_v<Handle>) return Handle{1};
    return Handle{};
  }
  void Advance() { next_ = next_ == std::numeric_limits<Handle>::max() ? first_ : static_cast<Handle>(next_ + 1); }

  const Handle first_;
  Handle next_;
  std::unordered_map<Handle, Value> entries_;
};

// The one table of its type in the process, made at first use.
template <typename Table>
Table& TheTable() {
  static Table t;
  return t;
}

}  // namespace plat
