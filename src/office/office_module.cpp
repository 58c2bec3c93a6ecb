// Module body of tab5.office_ops: English subtitles and texts to workbooks and
// Word documents for translation, and translated workbooks and documents back
// to Japanese SRT, WebVTT and text files.
#include "glue/pybridge.hpp"
#include "office/office.hpp"

namespace py = pybind11;
using glue::bridge::def;
namespace ob = office::bind;

// Runs once when tab5.office_ops is imported. If any import below fails, the error propagates out
// of this block and the module import fails with it.
APP_MODULE(office_ops, m) {
  glue::bridge::init_module(m);
  // Each library is imported once here and kept as a module attribute under the name on the left.
  // Document is the docx class itself, not the docx module.
  m.attr("Document") = py::module_::import("docx").attr("Document");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("os") = py::module_::import("os");
  m.attr("re") = py::module_::import("re");
  m.attr("zipfile") = py::module_::import("zipfile");
  // This binding ties this module's import to tab4.transassist_ops also being importable.
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("pd") = py::module_::import("pandas");
  // Only three style classes are kept as attributes; the openpyxl.styles module itself is not
  // stored on the module.
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  // The datetime class, not the datetime module, sits under the name datetime, so
  // datetime.now-style calls work directly on it.
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");

  // Each def binds a Python name, its argument names in the order given, a function from
  // office::bind and its docstring.
  def(m, "webvtt_remover_NR", {"sentence"}, ob::webvtt_remover_NR,
      "Cut a flattened WebVTT text (cue numbers glued to their timings) right before its first cue.");
  def(m, "remove_special_characters", {"text"}, ob::remove_special_characters,
      "The text without the zero-width characters U+200B, U+200C, U+200D and U+FEFF.");
  def(m, "clean_excel_data", {"df"}, ob::clean_excel_data,
      "Turn every cell of the data frame into text without zero-width characters (empty cells give ''), "
      "in place; returns the same data frame.");
  def(m, "excel_to_srt", {"excel_path", "output_srt_path"}, ob::excel_to_srt,
      "Write an SRT file from the first four columns of a subtitle workbook; returns output_srt_path.");
  def(m, "excel_to_vtt", {"excel_path", "output_vtt_path"}, ob::excel_to_vtt,
      "Write a WebVTT file from the first four columns of a subtitle workbook; returns output_vtt_path.");
  // The zip is added only when there are two or more outputs, so a single conversion returns just
  // one path and no archive.
  def(m, "convert_docx_to_srttxt", {"docx_files"}, ob::convert_docx_to_srttxt,
      "Turn translated workbooks (_srt, _vtt) and Word documents (_txtnr, _txtr) into Japanese SRT, WebVTT and "
      "text files; returns their paths, with converted_from_docx_ja.zip last when there are two or more.");
  // An empty name list means the bound function takes no arguments.
  def(m, "clear_inputs", {}, ob::clear_inputs, "Empty the back-conversion upload and result: (None, None).");
  def(m, "process_doc_files", {"files"}, ob::process_doc_files,
      "Turn English .srt and .vtt files into subtitle workbooks and _NR.txt/_R.txt texts into Word documents; "
      "returns their paths, with converted_from_srttxt_en.zip last when there are two or more.");
  def(m, "clear_both", {}, ob::clear_both, "Empty the forward-conversion upload and result: (None, None).");
  def(m, "parse_srt_c", {"srt_content"}, ob::parse_srt_c,
      "Cut SRT text into a list of cue mappings with the keys ID, Start, End and Text, in text order.");
  def(m, "parse_vtt_c", {"vtt_content"}, ob::parse_vtt_c,
      "Cut WebVTT text into a list of cue mappings with the keys ID, Start, End and Text, in text order.");
  def(m, "create_excel_from_srt_c", {"srt_content", "file_name"}, ob::create_excel_from_srt_c,
      "Write the English subtitle workbook of a cue list at file_name (a bare name goes into a new run folder); "
      "returns (path, data frame).");
}
