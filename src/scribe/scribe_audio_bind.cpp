// get_audio_duration: the upload converted to 16 kHz mono WAV by ffmpeg (its
// command line made by ffmpeg-python), and the WAV's duration: read from the
// header of a WAV that ffmpeg has just written, from ffprobe's report of a WAV
// upload. Also the upload's own length for the worker's check (ffprobe), and
// the runs of both programs, apart from the terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/number_text.hpp"
#include "core/text.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

namespace scribe {

using namespace pybind11::literals;

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  stop::Step step;  // a stop waits until it knows the program
  {
    // The fork copies the process's page tables: the other threads (the
    // model loading meanwhile) go on with the interpreter.
    py::gil_scoped_release unlocked;
    program_.emplace(argv);
  }
  step.track_program(program_->pid());
  known_ = true;
}

RunningProgram::~RunningProgram() {
  if (!known_) return;
  try {
    ::kill(program_->pid(), SIGKILL);
    forget();
  } catch (...) {
  }
}

void RunningProgram::forget() {
  program_->wait();  // ended, not reaped: its pid names no other process yet
  stop::Step step;
  step.untrack_program(program_->pid());
  known_ = false;
}

int RunningProgram::finish() {
  while (known_) {
    bool ended;
    {
      py::gil_scoped_release unlocked;
      ended = program_->wait(0.1);
    }
    if (ended) {
      forget();
      break;
    }
    // Ctrl+C in a caller that runs the conversion itself (a worker process
    // blocks SIGINT): the program ends with the call.
    if (PyErr_CheckSignals() != 0) {
      ::kill(program_->pid(), SIGKILL);
      forget();
      program_->finish();
      throw py::error_already_set();
    }
  }
  return program_->finish();
}

namespace {

std::vector<std::string> command_line(py::handle stream) {
  std::vector<std::string> argv;
  for (py::handle arg : stream.attr("compile")()) argv.push_back(glue::bridge::path_text(arg));
  return argv;
}

void convert(py::handle ffmpeg, py::handle filepath, py::handle wav_path) {
  // File-system names as the interpreter's os functions encode them.
  std::string wav_filepath = glue::bridge::path_text(wav_path);
  // ffmpeg writes into a temporary beside the WAV, renamed onto it once the
  // conversion has finished, so a broken conversion never leaves a partial WAV
  // under the name recognition reads. Its name ends with this process's id:
  // the caller of a worker that was killed removes what it left by it.
  // In a worker process both files are the worker's to remove if it is stopped.
  std::string tmp;
  {
    stop::Step step;
    tmp = core::fs::temp_file_beside(wav_filepath, worker_temporary_ending(::getpid()));
    step.track(tmp);
  }
  try {
    // Never the terminal: no keys read ("q" would end the conversion early
    // and leave a short WAV), no banner or statistics; errors are shown.
    py::object stream =
        ffmpeg.attr("input")(filepath)
            .attr("output")(glue::bridge::path_str(tmp), "format"_a = "wav", "ac"_a = 1, "ar"_a = "16000")
            .attr("global_args")("-nostdin", "-hide_banner", "-nostats", "-loglevel", "error")
            .attr("overwrite_output")();
    RunningProgram program(command_line(stream));
    const int status = program.finish();
    if (!program.err().empty()) glue::bridge::print_error(program.err());
    if (status != 0) {
      // As ffmpeg-python reports a failed run.
      py::object error = ffmpeg.attr("Error")("ffmpeg", py::bytes(program.out()), py::bytes(program.err()));
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      throw py::error_already_set();
    }
    stop::Step step;
    if (::rename(tmp.c_str(), wav_filepath.c_str()) != 0) throw core::errno_error(errno, wav_filepath);
    step.untrack(tmp);
    step.track(wav_filepath);
  } catch (...) {
    ::unlink(tmp.c_str());
    stop::untrack(tmp);
    throw;
  }
}

py::object measure(py::handle m, py::handle filepath, py::handle output_dir) {
  py::object os = m.attr("os");
  py::object ospath = os.attr("path");
  os.attr("makedirs")(output_dir, "exist_ok"_a = true);

  py::object wav_filepath;
  if (py::cast<bool>(filepath.attr("endswith")(".wav"))) {
    wav_filepath = py::reinterpret_borrow<py::object>(filepath);
  } else {
    py::object filename = ospath.attr("splitext")(ospath.attr("basename")(filepath))[py::int_(0)];
    wav_filepath = ospath.attr("join")(output_dir, py::str(filename) + py::str(".wav"));
    convert(m.attr("ffmpeg"), filepath, wav_filepath);
    // The WAV ffmpeg has just written is plain PCM: its header gives the
    // length ffprobe would report, without starting ffprobe.
    const std::string wav = glue::bridge::path_text(wav_filepath);
    struct stat st {};
    if (::stat(wav.c_str(), &st) == 0) {
      std::optional<double> known =
          media::pcm_wav_duration(core::fs::read_bytes(wav, 4096), static_cast<uint64_t>(st.st_size));
      if (known) return py::make_tuple(py::float_(*known), wav_filepath);
    }
  }

  py::object probe = m.attr("ffmpeg").attr("probe")(wav_filepath);
  py::object value = py::int_(0);
  for (py::handle stream : probe[py::str("streams")]) {
    if (py::cast<bool>(stream.attr("__contains__")("duration"))) {
      value = stream[py::str("duration")];
      break;
    }
  }
  py::object duration = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
  if (!duration) throw py::error_already_set();
  return py::make_tuple(duration, wav_filepath);
}

}  // namespace

std::string worker_temporary_ending(long pid) { return "." + std::to_string(pid) + ".wav"; }

std::unique_ptr<RunningProgram> start_source_probe(py::handle filepath) {
  // Warnings too: the one that says the duration was estimated from the bit rate.
  return std::make_unique<RunningProgram>(std::vector<std::string>{"ffprobe", "-v", "warning", "-hide_banner",
                                                                   "-show_format", "-show_streams", "-of", "json",
                                                                   glue::bridge::path_text(filepath)});
}

namespace {

// Seconds written as a decimal number ("74.5"), or as hours:minutes:seconds
// ("01:14:30.000000000", as Matroska tags a stream's length); none for
// anything else or a length that is not positive.
std::optional<double> seconds_in(py::handle text) {
  if (!py::isinstance<py::str>(text)) return std::nullopt;
  const std::string s = text.cast<std::string>();
  int h = 0, m = 0, used = 0;
  double v = 0;
  if (std::sscanf(s.c_str(), "%d:%d:%lf%n", &h, &m, &v, &used) == 3 && used == static_cast<int>(s.size())) {
    v += h * 3600.0 + m * 60.0;
  } else {
    std::optional<double> parsed = core::num::parse_float(s);
    if (!parsed) return std::nullopt;
    v = *parsed;
  }
  if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The length of the media in ffprobe's report: that of its shortest audio
// stream (ffmpeg converts one of them), else the container's.
std::optional<double> duration_in_report(py::handle report) {
  py::tuple none;
  std::optional<double> shortest;
  for (py::handle stream : report.attr("get")("streams", none)) {
    if (!py::str("audio").equal(stream.attr("get")("codec_type"))) continue;
    std::optional<double> d = seconds_in(stream.attr("get")("duration"));
    if (!d) d = seconds_in(stream.attr("get")("tags", py::dict()).attr("get")("DURATION"));
    if (d && (!shortest || *d < *shortest)) shortest = d;
  }
  if (shortest) return shortest;
  return seconds_in(report.attr("get")("format", py::dict()).attr("get")("duration"));
}

}  // namespace

std::optional<double> source_duration(py::handle m, RunningProgram& probe) {
  if (probe.finish() != 0) return std::nullopt;
  // Without an index an mp3 file's length is guessed from its bit rate, and
  // the guess can miss by more than the margin of the check.
  if (probe.err().find("Estimating duration from bitrate") != std::string::npos) return std::nullopt;
  try {
    return duration_in_report(m.attr("json").attr("loads")(py::bytes(probe.out())));
  } catch (py::error_already_set& e) {
    if (!glue::bridge::is_ordinary(e)) throw;
    return std::nullopt;  // a report of another form: no length to compare
  }
}

namespace {

// The function get_audio_duration as this module last bound it (kept for
// good: a worker compares the module's name with it).
PyObject* g_own_get_audio_duration = nullptr;

}  // namespace

py::object measure_media(py::handle m, py::handle filepath, py::handle output_dir) {
  // The WAV folder is placed when the call runs: APP_CONTENT_ROOT may be set
  // after the module was imported (a script, a test, a worker's environment).
  py::object folder = py::reinterpret_borrow<py::object>(output_dir);
  if (PyUnicode_Check(folder.ptr()) && py::str(kWavFolder).equal(folder))
    folder = py::str(core::fs::fixed_folder(kWavFolder));
  try {
    return measure(m, filepath, folder);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    py::object e = glue::bridge::current_exception_object();
    glue::bridge::print("Error processing file " + glue::bridge::shown(filepath) + ": " + glue::bridge::shown(e));
    throw;
  }
}

std::string conversion_cause(py::handle error) {
  // ffmpeg-python's Error holds what ffmpeg said; its own text says only "see stderr".
  py::object err = py::getattr(error, "stderr", py::none());
  if (PyBytes_Check(err.ptr())) {
    const std::string said = transcript::program_reason(
        core::fs::shown(std::string(PyBytes_AS_STRING(err.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(err.ptr())))));
    if (!said.empty()) return "ffmpeg: " + said;
  }
  std::string text = glue::bridge::shown(error);
  return text.empty() ? glue::bridge::str(py::type::of(error).attr("__name__")) : text;
}

bool is_own_get_audio_duration(py::handle fn) {
  return g_own_get_audio_duration != nullptr && fn.ptr() == g_own_get_audio_duration;
}

std::string worker_wav_folder_prefix(long pid) { return ".run-" + std::to_string(pid) + "-"; }

std::string make_worker_wav_folder(long pid) {
  const std::string wavs = core::fs::fixed_folder(kWavFolder);
  core::fs::makedirs(wavs);
  std::string made = core::path::join(wavs, worker_wav_folder_prefix(pid) + "XXXXXX");
  if (!::mkdtemp(made.data())) throw core::errno_error(errno, wavs);
  return made;
}

py::object get_audio_duration(py::handle m, const Args& a) {
  try {
    return measure_media(m, a[0], a[1]);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    return py::make_tuple(py::none(), py::none());
  }
}

void bind_get_audio_duration(py::module_ m) {
  glue::bridge::def(m, "get_audio_duration", {"filepath", {"output_dir", py::str(kWavFolder)}}, get_audio_duration,
                    "Convert a media file to 16 kHz mono WAV and measure it.\n\n"
                    "Returns (duration in seconds as float, WAV path as str), or (None, None) on failure.");
  g_own_get_audio_duration = py::object(m.attr("get_audio_duration")).release().ptr();
}

}  // namespace scribe
