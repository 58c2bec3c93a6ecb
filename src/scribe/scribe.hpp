// The transcription module's functions. Each takes the module (whose bound
// names it looks up when it runs) and its arguments in parameter order.
#pragma once
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "glue/pybridge.hpp"

namespace scribe {

namespace py = pybind11;
using glue::bridge::Args;

// The WAV folder, get_audio_duration's default output_dir. APP_CONTENT_ROOT,
// as it is when a call runs, takes the place of its "/content".
inline constexpr const char* kWavFolder = "/content/temp_wav_files";
py::object get_audio_duration(py::handle m, const Args& a);  // filepath, output_dir
void bind_get_audio_duration(py::module_ m);
// get_audio_duration that raises what failed (after the same console line)
// instead of giving (None, None).
py::object measure_media(py::handle m, py::handle filepath, py::handle output_dir);
// What made a conversion fail, in one line: ffmpeg's own words when it said
// any, else the error's text.
std::string conversion_cause(py::handle error);
// Whether `fn` is this module's own get_audio_duration (not one a caller put
// in its place on the module).
bool is_own_get_audio_duration(py::handle fn);
// A worker converts into a new folder of its own in the WAV folder, named
// with this prefix and its process id, so that two runs of uploads with the
// same stem never share a WAV, and the caller of a worker that was killed
// finds what it left.
std::string worker_wav_folder_prefix(long pid);
std::string make_worker_wav_folder(long pid);
// ffmpeg or ffprobe, run as a core::program::Program that a worker's stop
// knows from its start to its end (the stop ends it before the run's files
// go). Dropped unfinished, it is ended (SIGKILL). Used with the interpreter's
// lock held.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // Waits for its end without holding the interpreter's lock and gives its
  // exit status (core::program::Program::finish). Ctrl+C in a calling main
  // thread ends it and is raised.
  int finish();
  const std::string& out() const { return program_->out(); }
  const std::string& err() const { return program_->err(); }

 private:
  void forget();  // once it has ended, before it is reaped
  std::optional<core::program::Program> program_;
  bool known_ = false;
};
// How the name of a temporary WAV made by process `pid` ends: the caller of
// a worker that was killed finds what it left by it.
std::string worker_temporary_ending(long pid);
// ffprobe of an upload, started beside its conversion; then the upload's
// length in seconds as its header gives it (no pass over the media), or none
// when ffprobe cannot tell or only estimates it.
std::unique_ptr<RunningProgram> start_source_probe(py::handle filepath);
std::optional<double> source_duration(py::handle m, RunningProgram& probe);
py::object format_timestamp(py::handle m, const Args& a);         // seconds
py::object parse_srt_c(py::handle m, const Args& a);              // srt_content
py::object dataframe_to_html_table(py::handle m, const Args& a);  // df
py::object long_segment_notice(py::handle m, const Args& a);      // srt_content, repairs
py::object create_excel_from_srt_c(py::handle m, const Args& a);  // srt_content, input_file_name
py::object transcribe(py::handle m, const Args& a);  // queue, File, Model, Computing, Lang, BeamSize, VadFilter, device
py::object run_with_progress(py::handle m, const Args& a);  // File, ..., device, progress

// The child process's entry (target, caller's environ, caller's cwd, args,
// server's pid): watches its caller and its server (see stop), takes on the
// caller's environment and working directory, then runs target(*args); an
// error that escapes the target is posted as the run's "error" with its reason.
py::object run_worker(py::handle m, const Args& a);

// Starts the process that the workers are forked from, with the libraries
// they need loaded in it, when it is not running yet; the first
// transcription starts it otherwise. With `wait`, returns once the server has
// loaded them. Does nothing in a child process.
void start_worker_server(bool wait);

// Ends the workers of the transcriptions under way and waits (up to
// `timeout` seconds) until their calls of run_with_progress have returned:
// the launcher calls it as the page closes, so that no handler is still
// inside the module when the interpreter stops.
void stop_workers(double timeout);

// A worker process is stopped when its caller ends (the caller's end of a
// pipe closes), when the server it was forked from ends (parent-death
// signal) or on SIGTERM: it then removes the files it made for the run and
// ends, without a result and without moving the upload. Outside a worker
// process (a worker run in-process) these do nothing.
namespace stop {
// Whether this process is a worker's.
bool in_worker();
// A file the worker made (the WAV, a result file), removed when it is stopped.
void track(const std::string& path);
// A file the worker removed itself.
void untrack(const std::string& path);
// Held while the worker writes a file or hands its results on: a stop waits
// for the step, so that no file is left half-made and the upload is moved
// either with the run's end or not at all.
class Step {
 public:
  Step();
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  void track(const std::string& path);
  void untrack(const std::string& path);
  // A program the worker started (ffmpeg, ffprobe), ended by a stop before
  // the files go; untracked once it has ended, before it is reaped.
  void track_program(pid_t pid);
  void untrack_program(pid_t pid);
  // The run has handed its results on: a stop from now on removes nothing.
  void finished();

 private:
  bool held_;
};
}  // namespace stop

}  // namespace scribe
