// A command's answer checked before it is used: a failed answer adds a test
// failure that says what failed (the command's error text) instead of reading
// a value that is not there, which ends the test program with
// "std::get: wrong index for variant".
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

namespace lumerand::test {

// The answer's value, or an empty value after a failure naming the error.
template <class Answer>
auto value_of(const Answer& answer) -> std::decay_t<decltype(answer.value())> {
  if (!answer) {
    ADD_FAILURE() << "the command failed: " << answer.error();
    return {};
  }
  return answer.value();
}

}  // namespace lumerand::test
