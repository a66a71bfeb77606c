// Result<T> and Error of the engine and the program: the kit's own
// (vantorell/kit/result.hpp), a value or one error text. Errors are values in
// this project; no exception crosses a library boundary.
#pragma once

#include "vantorell/kit/result.hpp"

namespace lumerand {

using vantorell::kit::Error;
using vantorell::kit::Result;

}  // namespace lumerand
