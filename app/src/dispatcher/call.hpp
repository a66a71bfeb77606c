// Call: one call of the page to the program as the desktop shell hands it
// over: the command name, the JSON text of its arguments, and the means to
// answer it exactly once. Copies share one answer: the first answer given
// through any copy is delivered, later ones are dropped. A call whose last
// copy goes away unanswered is answered with an error, so no answer is lost.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "result.hpp"

namespace lumerand {

class Call {
 public:
  // Receives the answer: the JSON text of the result, or one error text.
  using Reply = std::function<void(Result<std::string>)>;

  Call(std::string name, std::string args_json, Reply reply)
      : state_(std::make_shared<State>(std::move(name), std::move(args_json), std::move(reply))) {}

  const std::string& name() const { return state_->name; }
  // The arguments value as JSON text, normally an object keyed by argument name.
  const std::string& args() const { return state_->args; }

  // Delivers the first answer; false (and nothing delivered) when the call was
  // answered already.
  bool answer(Result<std::string> result) const {
    if (state_->answered.exchange(true)) return false;
    state_->reply(std::move(result));
    return true;
  }
  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    State(std::string n, std::string a, Reply r) : name(std::move(n)), args(std::move(a)), reply(std::move(r)) {}
    ~State() {
      if (!answered.exchange(true) && reply) reply(Error{"command " + name + " ended without an answer"});
    }
    std::string name;
    std::string args;
    Reply reply;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace lumerand
