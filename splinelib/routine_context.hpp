// Running a library routine inside its error context.
//
// in_context(name, body) enters the context with E1PSH, runs body and leaves
// it with E1POP: exactly one push and one pop with the same name, whatever
// way body returns. It is used instead of a scope guard because stopping the
// program may be replaced by a throw (tests do this): a throw raised inside
// a nested E1POP must travel up through the callers without running their
// E1POP, which a destructor could not guarantee.
#pragma once

#include <string_view>

#include "splinelib/errors.hpp"

namespace splinelib::detail {

template <class Body>
void in_context(std::string_view name, Body&& body) {
  E1PSH(name);
  body();
  E1POP(name);
}

}  // namespace splinelib::detail
