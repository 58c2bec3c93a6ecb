// Module body of tab3.pairsheet_ops (functions still to be bound).
#include "core/pybridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(pairsheet_ops, m) {
  core::bridge::init_module(m);
  m.attr("gr") = py::module_::import("gradio");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("os") = py::module_::import("os");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("re") = py::module_::import("re");
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  m.attr("t7") = py::module_::import("tab7.regroup_ops");
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("csv") = py::module_::import("csv");
}
