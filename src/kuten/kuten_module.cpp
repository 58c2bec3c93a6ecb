// Module body of tab8.kuten_ops: its imports, then eleven functions.
#include "kuten/kuten.hpp"

namespace py = pybind11;
using glue::bridge::def;

// Builds the Python module kuten_ops in three steps: the bridge's setup runs first, then the
// imported modules and classes are stored as module attributes, then the eleven functions are
// bound, each with its argument names and a docstring.
APP_MODULE(kuten_ops, m) {
  glue::bridge::init_module(m);
  // Each import is kept as an attribute of m under a short name. An import that fails raises while
  // the module loads, before any function is bound.
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  // timedelta and datetime are the classes of the datetime module, not the module itself, so
  // m.datetime is the datetime class.
  m.attr("timedelta") = py::module_::import("datetime").attr("timedelta");
  m.attr("srt") = py::module_::import("srt");
  m.attr("zipfile") = py::module_::import("zipfile");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  // tab7.regroup_ops is imported when this module loads, so this module cannot load without it. It
  // is kept under the name t7.
  m.attr("t7") = py::module_::import("tab7.regroup_ops");

  // Each def call takes the module, the Python name, the argument names in order, the
  // implementation in kuten and the docstring.
  def(m, "parse_vtt_time", {"time_str"}, kuten::parse_vtt_time,
      "Read the WebVTT clock text at the start of time_str ([h:]mm:ss.mmm) into a timedelta; raises ValueError "
      "\"Invalid time format: ...\" when there is none.");
  def(m, "format_vtt_time", {"delta"}, kuten::format_vtt_time,
      "Write a timedelta as a WebVTT clock text, h:mm:ss.mmm (hours without a leading zero, milliseconds cut, not "
      "rounded); raises TypeError for anything but a timedelta.");
  def(m, "split_vtt_segment", {"segment", "current_id"}, kuten::split_vtt_segment,
      "Cut one caption mapping (text, start, end) after every 。, ？ and ?, sharing its time by character count; "
      "markup is never cut nor counted, and a tag open at a cut is closed and opened again. Returns (pieces, next "
      "id), the pieces numbered from current_id.");
  def(m, "parse_vtt_file", {"file_path"}, kuten::parse_vtt_file,
      "Read a UTF-8 WebVTT file into caption mappings (id, start and end as timedelta, text); the header and NOTE, "
      "STYLE and REGION blocks are no captions. Raises on an unreadable file, and ValueError \"Invalid time format: "
      "...\" for a timing whose times cannot be read.");
  def(m, "save_vtt_file", {"captions", "file_path"}, kuten::save_vtt_file,
      "Write caption mappings as a WebVTT file: the WEBVTT header, then id, timing and one text line per caption "
      "(escaped as WebVTT requires); returns None. A bad caption raises before anything is written; what the writer "
      "had to mend (an id that is no number, a caption without length) is shown as a warning.");
  def(m, "split_vtt_captions", {"captions"}, kuten::split_vtt_captions,
      "Split every caption of the list as split_vtt_segment does; returns all pieces, numbered 1, 2, 3, ... across "
      "the list.");
  def(m, "split_srt_segment", {"segment", "current_index"}, kuten::split_srt_segment,
      "Cut one srt.Subtitle after every 。, ？ and ?, sharing its time by character count; returns (new Subtitle "
      "items, next index), numbered from current_index.");
  def(m, "split_srt_file", {"input_file", "output_file"}, kuten::split_srt_file,
      "Split every subtitle of a UTF-8 SRT file at Japanese sentence ends and write them to output_file, in order of "
      "their times and numbered from 1; returns None. A file with a timing that cannot be read, or without any "
      "subtitle, raises ValueError naming it before anything is written.");
  // By the docstrings, process_files is the function that makes the run folder and the zip.
  // process_and_display passes its files on to it only when any are given.
  def(m, "process_files", {"files"}, kuten::process_files,
      "Split each .srt and .vtt file of the list into NAME_sp_ja.srt/.vtt (every \"_ja\" taken out of NAME) in a new "
      "run folder; returns their paths, with splitted_files.zip last when there are two or more.\n"
      "Other files are skipped with a console line. A file that cannot be split (not UTF-8, a timing that cannot be "
      "read, no subtitle) is named in a warning and the others are split; when none can be, ValueError names them.");
  // clear_files takes no arguments, as its empty name list gives it none.
  def(m, "clear_files", {}, kuten::clear_files, "Empty the caption-splitting tab's upload and download: (None, None).");
  def(m, "process_and_display", {"files"}, kuten::process_and_display,
      "The split button's handler: None when no file is given, else what process_files returns for the files.");
}
