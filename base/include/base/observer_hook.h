// A test seam: one observer, with its context, that a worker thread calls at
// fixed steps of its loop. Set it only while the thread is not running; null
// removes it. Without an observer a step costs one atomic load.
#pragma once
#include <atomic>

template <typename Step>
class ObserverHook {
 public:
  using Observer = void (*)(Step step, void* context);

  void Set(Observer observer, void* context) {
    context_.store(context, std::memory_order_relaxed);
    observer_.store(observer, std::memory_order_release);
  }

  void Notify(Step step) const {
    if (Observer observer = observer_.load(std::memory_order_acquire)) {
      observer(step, context_.load(std::memory_order_relaxed));
    }
  }

 private:
  std::atomic<Observer> observer_{nullptr};
  std::atomic<void*> context_{nullptr};
};
