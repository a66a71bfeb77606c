// The count of device losses and the listeners that a loss wakes.
#include "platform/device_loss.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace lumerand::device_loss {

namespace {

std::atomic<uint64_t> losses{0};

// Never destroyed: a back-end thread may report while the program exits.
struct Listeners {
  std::mutex mutex;
  std::vector<const std::function<void()>*> functions;
};

Listeners& listeners() {
  static auto* all = new Listeners();
  return *all;
}

}  // namespace

uint64_t count() { return losses.load(std::memory_order_acquire); }

void report() {
  // Counted first: whoever a listener wakes finds the new count.
  losses.fetch_add(1, std::memory_order_acq_rel);
  Listeners& all = listeners();
  const std::lock_guard lock(all.mutex);
  for (const std::function<void()>* function : all.functions) (*function)();
}

Listener::Listener(std::function<void()> on_loss) : on_loss_(std::move(on_loss)) {
  Listeners& all = listeners();
  const std::lock_guard lock(all.mutex);
  all.functions.push_back(&on_loss_);
}

Listener::~Listener() {
  Listeners& all = listeners();
  const std::lock_guard lock(all.mutex);
  std::erase(all.functions, &on_loss_);
}

}  // namespace lumerand::device_loss
