// The transcription module's functions. Each takes the module (whose bound
// names it looks up when it runs) and its arguments in parameter order.
#pragma once
#include <string>
#include <vector>

#include "glue/pybridge.hpp"

namespace scribe {

namespace py = pybind11;
using glue::bridge::Args;

py::object get_audio_duration(py::handle m, const Args& a);  // filepath, output_dir
// Binds get_audio_duration, whose default folder follows APP_CONTENT_ROOT as it is now.
void bind_get_audio_duration(py::module_ m);
py::object format_timestamp(py::handle m, const Args& a);         // seconds
py::object parse_srt_c(py::handle m, const Args& a);              // srt_content
py::object dataframe_to_html_table(py::handle m, const Args& a);  // df
py::object create_excel_from_srt_c(py::handle m, const Args& a);  // srt_content, input_file_name
py::object transcribe(py::handle m, const Args& a);  // queue, File, Model, Computing, Lang, BeamSize, VadFilter, device
py::object run_with_progress(py::handle m, const Args& a);  // File, ..., device, progress

// The child process's entry (target, caller's environ, caller's cwd, args):
// takes on the caller's environment and working directory, then runs
// target(*args); an error that escapes the target is posted as the run's
// "error" with its reason.
py::object run_worker(py::handle m, const Args& a);

// Starts the process that the workers are forked from, with the libraries
// they need loaded in it, when it is not running yet, and returns once it is
// ready; the first transcription starts it otherwise. Does nothing in a
// child process.
void start_worker_server();

}  // namespace scribe
