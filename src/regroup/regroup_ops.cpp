// Module body of tab7.regroup_ops: fourteen imports, then seventeen functions.
#include "regroup/regroup.hpp"
#include "regroup/regroup_bind.hpp"

namespace py = pybind11;
using core::bridge::def;

// Builds regroup_ops with the same imported attributes as module attributes and seventeen bindings
// without help text, then one remember call.
APP_MODULE(regroup_ops, m) {
  // core::bridge::init_module runs before any attribute or binding is set on m.
  core::bridge::init_module(m);

  // A missing library makes py::module_::import throw ImportError, and this module's import fails
  // there. The line order decides which missing library is reported first.
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("gr") = py::module_::import("gradio");
  m.attr("codecs") = py::module_::import("codecs");
  m.attr("Document") = py::module_::import("docx").attr("Document");
  m.attr("pd") = py::module_::import("pandas");
  // Only the three style classes become attributes; the openpyxl.styles module is not kept.
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  // The partner modules come from sys.modules, so a partner that is still being
  // imported (an import cycle) is handed out as it stands.
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("t3") = py::module_::import("tab3.pairsheet_ops");
  m.attr("t1") = py::module_::import("tab1.scribe_ops");
  m.attr("t8") = py::module_::import("tab8.kuten_ops");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("csv") = py::module_::import("csv");

  // Each def lists the Python parameter names in call order. A name paired with a value is a
  // keyword with that default.
  def(m, "replace_special_periods", {"text"}, regroup::replace_special_periods);
  def(m, "restore_special_periods", {"text"}, regroup::restore_special_periods);
  def(m, "split_segment", {"segment", "start_time", "end_time"}, regroup::split_segment);
  def(m, "merge_segments", {"segments"}, regroup::merge_segments);
  def(m, "convert_seconds_to_time_srt", {"seconds"}, regroup::convert_seconds_to_time_srt);
  // The flag is replace_words for process_vtt but replace_word for process_srt, so callers passing
  // it by name must match each spelling.
  def(m, "process_vtt", {"lines", {"replace_words", py::bool_(true)}}, regroup::process_vtt);
  def(m, "process_srt", {"lines", {"replace_word", py::bool_(true)}}, regroup::process_srt);
  def(m, "convert_time_to_seconds", {"time_str"}, regroup::convert_time_to_seconds);
  def(m, "convert_seconds_to_time", {"seconds", {"format_type", py::str("vtt")}}, regroup::convert_seconds_to_time);
  def(m, "process_file", {"input_file"}, regroup::process_file);
  def(m, "correct_srt_format_from_text", {"text"}, regroup::correct_srt_format_from_text);
  def(m, "correct_vtt_format_from_text", {"text"}, regroup::correct_vtt_format_from_text);
  def(m, "vtt_translate", {"input_file", "translated_content", "output_file"}, regroup::vtt_translate);
  def(m, "webvtt_remover", {"sentence"}, regroup::webvtt_remover);
  def(m, "webvtt_rm", {"dic"}, regroup::webvtt_rm);
  def(m, "create_excel", {"output_file", "output_ja_file_path"}, regroup::create_excel);
  def(m, "parse_segments", {"lines"}, regroup::parse_segments);

  // Called last, so every import and binding above is already on m when it runs.
  regroup::remember_own_functions(m);
}
