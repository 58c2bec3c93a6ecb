// Module body of tab3.pairsheet_ops: its imports, then five functions.
#include "pairsheet/pairsheet.hpp"

namespace py = pybind11;
using glue::bridge::def;

// init_module runs before any attribute is set or function bound.
APP_MODULE(pairsheet_ops, m) {
  glue::bridge::init_module(m);
  // The functions reach these libraries through attributes of m (m.attr("pd"), m.attr("gr") and so
  // on), so the names must stay as set here.
  m.attr("gr") = py::module_::import("gradio");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("os") = py::module_::import("os");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("re") = py::module_::import("re");
  // openpyxl's style classes are bound under their own names on the module.
  py::module_ styles = py::module_::import("openpyxl.styles");
  m.attr("Alignment") = styles.attr("Alignment");
  m.attr("Font") = styles.attr("Font");
  m.attr("PatternFill") = styles.attr("PatternFill");
  // The partner modules come from sys.modules, so a partner that is still being
  // imported (an import cycle) is handed out as it stands.
  m.attr("t7") = py::module_::import("tab7.regroup_ops");
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("csv") = py::module_::import("csv");

  // Both parsers take one argument, file_path, and bind the pairsheet functions directly.
  def(m, "parse_srt", {"file_path"}, pairsheet::parse_srt,
      "Read an SRT file into a list of cue mappings with the keys ID, Start, End and Text, in file order.\n"
      "Text lines that no cue holds are named in a warning.");
  def(m, "parse_vtt", {"file_path"}, pairsheet::parse_vtt,
      "Read a WebVTT file into a list of cue mappings with the keys ID, Start, End and Text, in file order.\n"
      "Text lines that no cue holds are named in a warning.");
  // Called only after parse_srt and parse_vtt are bound, so both are already attributes of m when
  // it runs.
  pairsheet::remember_own_parsers(m);
  // Defaults: no English or Japanese path, tail "", replacement on (replace_word True), and no NR
  // text (Sorvenna False).
  def(m, "create_excel_from_srt",
      {{"english_path", py::none()},
       {"japanese_path", py::none()},
       {"tail", py::str("")},
       {"replace_word", py::bool_(true)},
       {"Sorvenna", py::bool_(false)}},
      pairsheet::create_excel_from_srt,
      "Write the subtitle workbook of an English file, a Japanese file or both paired by position.\n\n"
      "Returns (workbook path, DataFrame), (workbook path, NR text path, DataFrame) for an English-only\n"
      "call with Sorvenna=True, or (None, None), with a warning, when the input cannot be used (a file\n"
      "that is no .srt or .vtt file, or in which no cue is found).");
  def(m, "update_visibility_and_clear", {"choice"}, pairsheet::update_visibility_and_clear,
      "Empty the workbook tab and show the uploads that the chosen kind of workbook needs.");
  def(m, "clear_all_files", {}, pairsheet::clear_all_files, "Empty the workbook tab's uploads, table and download.");
}
