// Module body of ui_builder (the page is still to be built).
#include "core/pybridge.hpp"

namespace py = pybind11;

APP_MODULE(ui_builder, m) { core::bridge::init_module(m); }
