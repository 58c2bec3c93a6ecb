// The sentence polishing module's functions. Each takes the module (whose
// bound names it looks up when it runs) and its arguments in order.
#pragma once
#include "glue/pybridge.hpp"

namespace polish {

namespace py = pybind11;
using glue::bridge::Args;

py::object process_text(py::handle m, const Args& a);       // text
py::object process_srt_file(py::handle m, const Args& a);   // queue, file_path, output_name
py::object process_text_file(py::handle m, const Args& a);  // input_file, output_name, replace_word

}  // namespace polish
