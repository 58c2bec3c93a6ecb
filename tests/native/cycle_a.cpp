// Test module: imports cycle_b while it is itself being imported.
#include "core/pybridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(cycle_a, m) {
  core::bridge::init_module(m);
  m.attr("partner") = py::module_::import("tests.cyclepkg.cycle_b");
  core::bridge::def(m, "name_of_partner", {}, [](py::handle self, const core::bridge::Args&) {
    return self.attr("partner").attr("__name__");
  });
}
