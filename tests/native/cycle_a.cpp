// Test module: imports cycle_b while it is itself being imported.
#include "glue/pybridge.hpp"

namespace py = pybind11;

APP_MODULE(cycle_a, m) {
  glue::bridge::init_module(m);
  // Lets a test see how an import failure inside a module body reaches the importer.
  if (!py::module_::import("os").attr("environ").attr("get")("CYCLE_A_FAIL").is_none())
    py::module_::import("a_module_that_does_not_exist");
  m.attr("partner") = py::module_::import("tests.cyclepkg.cycle_b");
  glue::bridge::def(m, "name_of_partner", {},
                    [](py::handle self, const glue::bridge::Args&) { return self.attr("partner").attr("__name__"); });
}
