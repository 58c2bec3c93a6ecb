// Test module: imports cycle_a while it is itself being imported.
#include "glue/pybridge.hpp"

namespace py = pybind11;

APP_MODULE(cycle_b, m) {
  glue::bridge::init_module(m);
  m.attr("partner") = py::module_::import("tests.cyclepkg.cycle_a");
  glue::bridge::def(
      m, "add", {"x", {"y", py::int_(2)}}, [](py::handle, const glue::bridge::Args& a) { return a[0] + a[1]; },
      "Adds y to x.");
}
