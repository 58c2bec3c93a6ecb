// The caption splitting module's functions. Each takes the module (whose bound
// names it looks up when it runs) and its arguments in order.
#pragma once
#include "glue/pybridge.hpp"

namespace kuten {

namespace py = pybind11;
using glue::bridge::Args;

py::object parse_vtt_time(py::handle m, const Args& a);       // time_str
py::object format_vtt_time(py::handle m, const Args& a);      // delta
py::object split_vtt_segment(py::handle m, const Args& a);    // segment, current_id
py::object parse_vtt_file(py::handle m, const Args& a);       // file_path
py::object save_vtt_file(py::handle m, const Args& a);        // captions, file_path
py::object split_vtt_captions(py::handle m, const Args& a);   // captions
py::object split_srt_segment(py::handle m, const Args& a);    // segment, current_index
py::object split_srt_file(py::handle m, const Args& a);       // input_file, output_file
py::object process_files(py::handle m, const Args& a);        // files
py::object clear_files(py::handle m, const Args& a);          // (none)
py::object process_and_display(py::handle m, const Args& a);  // files

}  // namespace kuten
