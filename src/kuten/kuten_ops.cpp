// Module body of tab8.kuten_ops (functions still to be bound).
#include "core/pybridge.hpp"

namespace py = pybind11;

PYBIND11_MODULE(kuten_ops, m) {
  core::bridge::init_module(m);
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("timedelta") = py::module_::import("datetime").attr("timedelta");
  m.attr("srt") = py::module_::import("srt");
  m.attr("zipfile") = py::module_::import("zipfile");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("t7") = py::module_::import("tab7.regroup_ops");
}
