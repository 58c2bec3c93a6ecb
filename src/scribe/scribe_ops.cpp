// Module body of tab1.scribe_ops: the environment variable, the workers'
// server, the bound names and the seven module-level functions.
#include "core/fsio.hpp"
#include "scribe/scribe.hpp"

namespace py = pybind11;
using core::bridge::def;

APP_MODULE(scribe_ops, m) {
  core::bridge::init_module(m);

  py::module_ os = py::module_::import("os");
  m.attr("os") = os;
  // Before any library that reads it is loaded (faster-whisper, CTranslate2).
  os.attr("environ")["KMP_DUPLICATE_LIB_OK"] = "TRUE";

  // The process that transcription workers are forked from loads the same
  // libraries as this body, the ones imported below. It starts first, so that
  // it loads them while this process does and is ready about when the module is.
  scribe::start_worker_server({"tempfile", "json", "gradio", "faster_whisper", "zipfile", "docx", "re",
                               "openpyxl.styles", "pandas", "tqdm", "datetime", "traceback", "ctranslate2", "csv",
                               "shutil", "ffmpeg", "multiprocessing"});

  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("json") = py::module_::import("json");
  m.attr("gr") = py::module_::import("gradio");
  m.attr("WhisperModel") = py::module_::import("faster_whisper").attr("WhisperModel");
  m.attr("zipfile") = py::module_::import("zipfile");
  m.attr("Document") = py::module_::import("docx").attr("Document");
  m.attr("re") = py::module_::import("re");
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("tqdm") = py::module_::import("tqdm").attr("tqdm");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("traceback") = py::module_::import("traceback");
  m.attr("ctranslate2") = py::module_::import("ctranslate2");
  m.attr("csv") = py::module_::import("csv");
  m.attr("shutil") = py::module_::import("shutil");
  m.attr("ffmpeg") = py::module_::import("ffmpeg");
  py::module_ mp = py::module_::import("multiprocessing");
  m.attr("Process") = mp.attr("Process");
  m.attr("Queue") = mp.attr("Queue");

  def(m, "get_audio_duration", {"filepath", {"output_dir", py::str(core::fs::fixed_folder("/content/temp_wav_files"))}},
      scribe::get_audio_duration,
      "Convert a media file to 16 kHz mono WAV and measure it.\n\n"
      "Returns (duration in seconds as float, WAV path as str), or (None, None) on failure.");
  def(m, "format_timestamp", {"seconds"}, scribe::format_timestamp);
  def(m, "parse_srt_c", {"srt_content"}, scribe::parse_srt_c);
  def(m, "dataframe_to_html_table", {"df"}, scribe::dataframe_to_html_table);
  def(m, "create_excel_from_srt_c", {"srt_content", "input_file_name"}, scribe::create_excel_from_srt_c);
  def(m, "transcribe", {"queue", "File", "Model", "Computing", "Lang", "BeamSize", "VadFilter", "device"},
      scribe::transcribe);
  py::object tracker = m.attr("gr").attr("Progress")();
  def(m, "run_with_progress",
      {"File", "Model", "Computing", "Lang", "BeamSize", "VadFilter", "device", {"progress", tracker}},
      scribe::run_with_progress);
}
