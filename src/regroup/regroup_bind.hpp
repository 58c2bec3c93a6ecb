// Glue between the regrouping functions of the module and the native core.
#pragma once
#include <pybind11/pybind11.h>

namespace regroup {

// Remembers the module's own regrouping functions once they are bound, so a
// regrouping run can tell whether a caller has replaced one of them on the
// module (then that replacement is called) or not (then the native step runs).
void remember_own_functions(pybind11::module_& m);

}  // namespace regroup
