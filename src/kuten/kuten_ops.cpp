// Module body of tab8.kuten_ops: its imports, then eleven functions.
#include "kuten/kuten.hpp"

namespace py = pybind11;
using core::bridge::def;

// Builds kuten_ops with the core::bridge helpers in three steps: setup, then the module
// attributes, then the eleven functions. Each function is bound by name and argument names only,
// with no docstring.
APP_MODULE(kuten_ops, m) {
  core::bridge::init_module(m);
  // The imports run while the module loads, and one that fails stops the load. timedelta and
  // datetime are classes, not modules.
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("timedelta") = py::module_::import("datetime").attr("timedelta");
  m.attr("srt") = py::module_::import("srt");
  m.attr("zipfile") = py::module_::import("zipfile");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  // tab7.regroup_ops must be importable for this module to load.
  m.attr("t7") = py::module_::import("tab7.regroup_ops");

  def(m, "parse_vtt_time", {"time_str"}, kuten::parse_vtt_time);
  def(m, "format_vtt_time", {"delta"}, kuten::format_vtt_time);
  def(m, "split_vtt_segment", {"segment", "current_id"}, kuten::split_vtt_segment);
  def(m, "parse_vtt_file", {"file_path"}, kuten::parse_vtt_file);
  def(m, "save_vtt_file", {"captions", "file_path"}, kuten::save_vtt_file);
  def(m, "split_vtt_captions", {"captions"}, kuten::split_vtt_captions);
  def(m, "split_srt_segment", {"segment", "current_index"}, kuten::split_srt_segment);
  def(m, "split_srt_file", {"input_file", "output_file"}, kuten::split_srt_file);
  def(m, "process_files", {"files"}, kuten::process_files);
  def(m, "clear_files", {}, kuten::clear_files);
  def(m, "process_and_display", {"files"}, kuten::process_and_display);
}
