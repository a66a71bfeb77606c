// An unbounded channel of values from any number of senders to one receiver:
// how new settings reach the interface thread.
//
//   auto [sender, receiver] = make_channel<Config>();
//   sender.send(config);                  // never waits; false once the receiver is gone
//   std::optional<Config> next = receiver.receive();      // waits for a value;
//                                         // none once every sender is gone and nothing is left
//   std::optional<Config> more = receiver.try_receive();  // never waits; none when nothing is queued
//   Wake why = receiver.wait();           // waits for a value, the end or a wake-up
//   Wake why = receiver.wait_for(50ms);   // the same, at most that long
//   auto wake = receiver.waker();         // wake() ends a wait without a value
//
// Senders are copyable; the channel counts them, and receive() reports the
// end when the last copy is destroyed and every queued value was taken.
// Values arrive in the order they were sent. Keeping only the newest of
// several waiting values is the receiver's choice (drain with try_receive).
// A waker lets another thread (one that learned of a lost device) wake the
// receiver without sending it anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "interface/config.hpp"

namespace lumerand::interface {

namespace channel_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> queue;
  int senders = 1;
  bool receiver_alive = true;
  bool woken = false;  // a waker woke the receiver since its last wait
};

}  // namespace channel_detail

// Why a wait of the receiver ended.
enum class Wake {
  Value,   // a value is queued
  End,     // every sender is gone and nothing is queued
  Woken,   // a waker woke it (and no value is queued)
  TimeUp,  // wait_for's time ran out first
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;  // moved from
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->arrived.notify_all();
  }

  // Queues the value; false (and the value dropped) when the receiver is gone.
  bool send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->arrived.notify_one();
    return true;
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // The oldest queued value, waiting for one; none when the queue is empty
  // and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Waits until a value is queued, every sender is gone or a waker wakes it.
  // A wake-up is taken by the wait that reports it, and by a wait that finds
  // a value at the same time (the value says more).
  Wake wait() {
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return ready(); });
    return why();
  }

  // The same, at most `timeout`.
  template <class Rep, class Period>
  Wake wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->arrived.wait_for(lock, timeout, [&] { return ready(); })) return Wake::TimeUp;
    return why();
  }

  // What another thread calls to end a wait of the receiver without a
  // value; harmless once the receiver is gone.
  std::function<void()> waker() const {
    return [state = state_] {
      {
        std::lock_guard lock(state->mutex);
        state->woken = true;
      }
      state->arrived.notify_all();
    };
  }

  // The oldest queued value without waiting; none when nothing is queued.
  std::optional<T> try_receive() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

 private:
  // Under the lock.
  bool ready() const { return !state_->queue.empty() || state_->senders == 0 || state_->woken; }
  Wake why() {
    const bool woken = std::exchange(state_->woken, false);
    if (!state_->queue.empty()) return Wake::Value;
    return woken ? Wake::Woken : Wake::End;
  }

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// The settings channel of the interface thread.
using SettingsSender = Sender<Config>;
using SettingsReceiver = Receiver<Config>;
inline std::pair<SettingsSender, SettingsReceiver> make_settings_channel() { return make_channel<Config>(); }

}  // namespace lumerand::interface
