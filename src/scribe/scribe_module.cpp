// Module body of tab1.scribe_ops: the environment variable, the bound names
// and the seven module-level functions. Importing it starts no process.
#include "core/fsio.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

namespace py = pybind11;
using glue::bridge::def;

// The worker reaches os, shutil, tqdm, WhisperModel and the other names through this module's
// attributes at run time, so each attribute bound below is what the worker uses.
APP_MODULE(scribe_ops, m) {
  glue::bridge::init_module(m);
  m.doc() =
      "Transcription of the first tab: media to WAV, faster-whisper in a child process, the transcript's files.\n\n"
      "run_with_progress runs each transcription in a child process forked from a server process that starts\n"
      "with the first transcription. The child re-runs the calling script before the transcription, as every\n"
      "multiprocessing child that is not a plain fork does, so a script must start transcriptions under\n\n"
      "    if __name__ == \"__main__\":\n\n"
      "(a transcription started at a script's top level fails and says so).";

  py::module_ os = py::module_::import("os");
  // Bound on the module because remove_wav and the output block call m_.attr("os") rather than
  // importing os themselves.
  m.attr("os") = os;
  // Before any library that reads it is loaded (faster-whisper, CTranslate2).
  os.attr("environ")["KMP_DUPLICATE_LIB_OK"] = "TRUE";

  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("json") = py::module_::import("json");
  m.attr("gr") = py::module_::import("gradio");
  // Setup builds the model through this attribute while a thread converts the media, so both run
  // at once.
  m.attr("WhisperModel") = py::module_::import("faster_whisper").attr("WhisperModel");
  m.attr("zipfile") = py::module_::import("zipfile");
  // The conversion thread makes three blank documents from this class ahead of the output, which
  // builds its own if that fails.
  m.attr("Document") = py::module_::import("docx").attr("Document");
  m.attr("re") = py::module_::import("re");
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  m.attr("pd") = py::module_::import("pandas");
  // run_worker replaces this class's process-shared lock with a thread RLock, so a stopped worker
  // leaves no named semaphore behind.
  m.attr("tqdm") = py::module_::import("tqdm").attr("tqdm");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("traceback") = py::module_::import("traceback");
  // Setup asks this module for the CUDA device count when device is "cuda"; a count of zero ends
  // the run with an error message before any conversion.
  m.attr("ctranslate2") = py::module_::import("ctranslate2");
  m.attr("csv") = py::module_::import("csv");
  m.attr("shutil") = py::module_::import("shutil");
  m.attr("ffmpeg") = py::module_::import("ffmpeg");
  // The queue carries the worker's ("kind", payload) messages back to its caller.
  py::module_ mp = py::module_::import("multiprocessing");
  m.attr("Process") = mp.attr("Process");
  m.attr("Queue") = mp.attr("Queue");

  // run_worker calls this again after taking on the caller's environment, so the default WAV
  // folder follows that environment.
  scribe::bind_get_audio_duration(m);
  // Milliseconds are cut: 61.9999 seconds gives 00:01:01,999.
  def(m, "format_timestamp", {"seconds"}, scribe::format_timestamp,
      "Write seconds as an SRT clock text, hh:mm:ss,mmm (milliseconds cut, not rounded).");
  def(m, "parse_srt_c", {"srt_content"}, scribe::parse_srt_c,
      "Read SRT text into a list of cue mappings with the keys ID, Start, End and Text, in text order, as the "
      "subtitle reader reads an uploaded file; raises ValueError naming a timing line whose times it cannot read.");
  // The transcription's long-segment notice and limit, for the revival of
  // its files, which names long cues as the transcription does.
  def(m, "_long_segment_notice", {"srt_content", {"repairs", py::str("")}}, scribe::long_segment_notice,
      "The transcription's notice of whether a cue of SRT text lasts longer than _LONG_SEGMENT_SECONDS, with the "
      "SRT writer's repairs, when there are any, on a line of their own.");
  // Dividing by 1000.0 rather than 1000 keeps the fraction, so Python sees the limit in seconds as
  // a float.
  m.attr("_LONG_SEGMENT_SECONDS") = py::float_(scribe::transcript::kLongSegmentMillis / 1000.0);
  def(m, "dataframe_to_html_table", {"df"}, scribe::dataframe_to_html_table,
      "Render a data frame as an HTML table without its index column.");
  def(m, "create_excel_from_srt_c", {"srt_content", "input_file_name"}, scribe::create_excel_from_srt_c,
      "Write the English subtitle workbook of SRT text as INPUT_FILE_NAME_srt.xlsx in a new run folder; returns "
      "(path, data frame).");
  // Runs four stages in order (setup, recognition, a check that some word was heard, output); a
  // stage that fails posts its one "error" message and the later stages do not run.
  def(m, "transcribe", {"queue", "File", "Model", "Computing", "Lang", "BeamSize", "VadFilter", "device"},
      scribe::transcribe,
      "The transcription worker, run in a child process: converts the media, recognises it and writes the JSON, SRT, "
      "NR and R texts and Word documents.\n"
      "Posts (\"progress\", fraction), (\"result\", paths), (\"error\", reason) and (\"done\", None) on queue; "
      "returns None.");
  // The worker's entry in its child process, and the warm-up of the process
  // the workers are forked from (the page starts it at launch).
  def(m, "_run_worker", {"target", "environ", "cwd", "args", "server"}, scribe::run_worker,
      "Run target(*args) in a worker process after taking on the caller's environment and working directory; the "
      "worker ends when its caller or its server (process id `server`) ends.");
  def(
      m, "_start_worker_server", {{"wait", py::bool_(true)}},
      [](py::handle, const glue::bridge::Args& a) {
        // The single argument defaults to True, so a plain call returns only once the server has
        // loaded its libraries.
        scribe::start_worker_server(py::cast<bool>(a[0]));
        // The bound functions return py::object, so an explicit None is built here.
        return py::object(py::none());
      },
      "Start the process that transcription workers are forked from, if it is not running; with wait, return once "
      "it has loaded its libraries.");
  def(
      m, "_stop_workers", {{"timeout", py::float_(10.0)}},
      [](py::handle, const glue::bridge::Args& a) {
        scribe::stop_workers(py::cast<double>(a[0]));
        return py::object(py::none());
      },
      "End the transcriptions under way (their workers first) and wait up to timeout seconds for their calls to "
      "return; for a page that closes.");
  def(
      m, "_end_calls", {{"timeout", py::float_(30.0)}},
      [](py::handle, const glue::bridge::Args& a) {
        // True only when every native call on another thread ended within the timeout.
        return py::bool_(glue::bridge::end_calls(py::cast<double>(a[0])));
      },
      "Ask every call of the application's native functions under way on another thread to stop (KeyboardInterrupt) "
      "and wait up to timeout seconds for them to end; True when none is left. For a server that closes: the "
      "interpreter must not finish beneath them.");
  def(
      m, "_writing", {"path", "write"},
      [](py::handle, const glue::bridge::Args& a) {
        // Filled through the by-reference lambda, so whatever write() returns is passed back
        // unchanged.
        py::object written;
        // The path is made native text first, so a disk-full error can name the file by its base
        // name.
        glue::bridge::writing(glue::bridge::path_text(a[0]), [&] { written = a[1](); });
        return written;
      },
      "Return write(), which writes the file at path in Python; when the disk has no room for it, the error names "
      "the file by its name only, Japanese first, as the native writes do.");
  // Made once, at import, and used as the default, so every call that passes no progress shares
  // this one tracker.
  py::object tracker = m.attr("gr").attr("Progress")();
  // The seven leading names match the worker's own parameters after its queue.
  def(m, "run_with_progress",
      {"File", "Model", "Computing", "Lang", "BeamSize", "VadFilter", "device", {"progress", tracker}},
      scribe::run_with_progress,
      "The transcription tab's handler: transcribe the upload named File in a child process, reporting progress, and "
      "return the thirteen values the page shows.\n"
      "Raises FileNotFoundError for a name not in the upload folder; a failed transcription gives its reason first "
      "and empty values.");
}
