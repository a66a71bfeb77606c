// Locked<T>: a value that is reached only with its own lock held. lock() waits
// for the lock, try_lock() does not; the value is reachable through the guard
// for as long as the guard lives. Each thread counts its calls that may wait
// (lock, take, put), so tests can prove that real-time code makes none.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

namespace lumerand {

namespace lock_audit {
inline thread_local std::size_t waiting_calls = 0;
}  // namespace lock_audit

// The calls that may wait for a lock that this thread has made so far.
inline std::size_t waiting_lock_calls() { return lock_audit::waiting_calls; }

template <class T>
class Locked {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Locked;
    Guard(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}

    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  Guard lock() {
    ++lock_audit::waiting_calls;
    return Guard(std::unique_lock(mutex_), value_);
  }

  std::optional<Guard> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Guard(std::move(lock), value_);
  }

  // Takes the value out, leaving a default one: how a mailbox is read.
  T take() {
    ++lock_audit::waiting_calls;
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

  // Replaces the value; the old one is destroyed after the lock is released.
  void put(T value) {
    ++lock_audit::waiting_calls;
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace lumerand
