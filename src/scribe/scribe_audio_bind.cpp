// get_audio_duration: the upload converted to 16 kHz mono WAV through
// ffmpeg-python, and the WAV's duration from ffprobe's report.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "scribe/scribe.hpp"

namespace scribe {

namespace {

using namespace pybind11::literals;

void convert(py::handle os, py::handle ffmpeg, py::handle filepath, py::handle wav_path) {
  // File-system names as the interpreter's os functions encode them.
  std::string wav_filepath = glue::bridge::path_text(wav_path);
  // ffmpeg writes into a temporary beside the WAV, renamed onto it once the
  // conversion has finished, so a broken conversion never leaves a partial WAV
  // under the name recognition reads.
  // In a worker process both files are the worker's to remove if it is stopped.
  std::string tmp;
  {
    stop::Step step;
    tmp = core::fs::temp_file_beside(wav_filepath, ".wav");
    step.track(tmp);
  }
  try {
    ffmpeg.attr("input")(filepath)
        .attr("output")(glue::bridge::path_str(tmp), "format"_a = "wav", "ac"_a = 1, "ar"_a = "16000")
        .attr("run")("overwrite_output"_a = true);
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
    convert(os, m.attr("ffmpeg"), filepath, wav_filepath);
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

py::object get_audio_duration(py::handle m, const Args& a) {
  py::handle filepath = a[0], output_dir = a[1];
  try {
    return measure(m, filepath, output_dir);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    py::object e = glue::bridge::current_exception_object();
    glue::bridge::print("Error processing file " + glue::bridge::shown(filepath) + ": " + glue::bridge::shown(e));
    return py::make_tuple(py::none(), py::none());
  }
}

void bind_get_audio_duration(py::module_ m) {
  glue::bridge::def(m, "get_audio_duration",
                    {"filepath", {"output_dir", py::str(core::fs::fixed_folder("/content/temp_wav_files"))}},
                    get_audio_duration,
                    "Convert a media file to 16 kHz mono WAV and measure it.\n\n"
                    "Returns (duration in seconds as float, WAV path as str), or (None, None) on failure.");
}

}  // namespace scribe
