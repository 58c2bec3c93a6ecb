// The transcription module's functions. Each takes the module (whose bound
// names it looks up when it runs) and its arguments in parameter order.
#pragma once
#include <string>
#include <vector>

#include "core/pybridge.hpp"

namespace scribe {

namespace py = pybind11;
using core::bridge::Args;

py::object get_audio_duration(py::handle m, const Args& a);       // filepath, output_dir
py::object format_timestamp(py::handle m, const Args& a);         // seconds
py::object parse_srt_c(py::handle m, const Args& a);              // srt_content
py::object dataframe_to_html_table(py::handle m, const Args& a);  // df
py::object create_excel_from_srt_c(py::handle m, const Args& a);  // srt_content, input_file_name
py::object transcribe(py::handle m, const Args& a);  // queue, File, Model, Computing, Lang, BeamSize, VadFilter, device
py::object run_with_progress(py::handle m, const Args& a);  // File, ..., device, progress

// Sets up and starts the process that the workers are forked from, with the
// named modules loaded in it; called once by the module body.
void start_worker_server(const std::vector<std::string>& preload);

}  // namespace scribe
