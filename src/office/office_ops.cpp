// Module body of tab5.office_ops (functions still to be bound).
#include "core/pybridge.hpp"

namespace py = pybind11;

APP_MODULE(office_ops, m) {
  core::bridge::init_module(m);
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
}
