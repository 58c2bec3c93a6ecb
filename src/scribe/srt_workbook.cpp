// SRT text to cue records, the transcription's subtitle workbook, and the
// table-to-HTML helper the other tabs use for their previews.
#include "core/fsio.hpp"
#include "core/pyre.hpp"
#include "core/text.hpp"
#include "core/workbook.hpp"
#include "scribe/scribe.hpp"

namespace scribe {

namespace {

using namespace pybind11::literals;

constexpr const char* kCuePattern =
    "(\\d+)\\n(\\d{2}:\\d{2}:\\d{2},\\d{3}) --> (\\d{2}:\\d{2}:\\d{2},\\d{3})\\n(.*?)\\n\\n";

// int() of a run of (Unicode) decimal digits.
py::object digits_to_int(std::string_view digits) {
  if (digits.size() <= 18 * 4) {
    long long v = 0;
    size_t i = 0, count = 0;
    bool small = true;
    while (i < digits.size()) {
      char32_t c = core::text::next_cp(digits, i);
      if (++count > 18) {
        small = false;
        break;
      }
      v = v * 10 + core::text::decimal_value(c);
    }
    if (small) return py::int_(v);
  }
  return py::int_(py::str(std::string(digits)));
}

py::dict cue(py::object id, py::object start, py::object end, py::object text) {
  py::dict d;
  d["ID"] = std::move(id);
  d["Start"] = std::move(start);
  d["End"] = std::move(end);
  d["Text"] = std::move(text);
  return d;
}

// Text the native expressions cannot take (lone surrogates): the module's re.
py::list parse_with_re(py::handle m, py::handle srt_content) {
  py::object re = m.attr("re");
  py::list subtitles;
  for (py::handle match : re.attr("findall")(kCuePattern, srt_content, re.attr("DOTALL"))) {
    py::tuple g = py::reinterpret_borrow<py::tuple>(match);
    subtitles.append(cue(py::int_(g[0]), g[1], g[2], g[3].attr("replace")("\n", " ")));
  }
  return subtitles;
}

}  // namespace

py::object parse_srt_c(py::handle m, const Args& a) {
  py::handle srt_content = a[0];
  if (!PyUnicode_Check(srt_content.ptr())) {
    if (PyObject_CheckBuffer(srt_content.ptr()))
      throw py::type_error("cannot use a string pattern on a bytes-like object");
    throw py::type_error(std::string("expected string or bytes-like object, got '") +
                         Py_TYPE(srt_content.ptr())->tp_name + "'");
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(srt_content.ptr(), &size);
  if (!utf8) {
    PyErr_Clear();
    return parse_with_re(m, srt_content);
  }
  std::string_view text(utf8, static_cast<size_t>(size));
  const core::pyre::Regex& pattern = core::pyre::cached(kCuePattern, core::pyre::DOTALL);
  py::list subtitles;
  for (const core::pyre::Match& match : pattern.finditer(text)) {
    std::string body = core::text::replace(match.group(4), "\n", " ");
    subtitles.append(cue(digits_to_int(match.group(1)), py::str(std::string(match.group(2))),
                         py::str(std::string(match.group(3))), py::str(body)));
  }
  return subtitles;
}

py::object dataframe_to_html_table(py::handle, const Args& a) { return a[0].attr("to_html")("index"_a = false); }

py::object create_excel_from_srt_c(py::handle m, const Args& a) {
  py::handle srt_content = a[0], input_file_name = a[1];
  PyObject* formatted = PyObject_Format(input_file_name.ptr(), nullptr);  // f"{input_file_name}"
  if (!formatted) throw py::error_already_set();
  std::string excel_file_name = core::bridge::utf8(py::reinterpret_steal<py::object>(formatted)) + "_srt.xlsx";

  py::object english_subtitles = m.attr("parse_srt_c")(srt_content);
  py::list data;
  for (py::handle sub : english_subtitles) {
    py::dict row;
    row["ID"] = sub["ID"];
    row["Start"] = sub["Start"];
    row["End"] = sub["End"];
    row["English Subtitle"] = sub["Text"];
    data.append(row);
  }
  py::object df = m.attr("pd").attr("DataFrame")(data);

  // A run folder of this call's own: two calls never share one.
  std::string tmp_root = py::cast<std::string>(m.attr("tempfile").attr("gettempdir")());
  std::string temp_dir = core::fs::make_run_folder(tmp_root);
  std::string excel_file_path =
      py::cast<std::string>(m.attr("os").attr("path").attr("join")(temp_dir, excel_file_name));
  core::bridge::print("Temporary directory: " + temp_dir);
  core::workbook::write_subtitle_workbook(m, df, excel_file_path);
  return py::make_tuple(excel_file_path, df);
}

}  // namespace scribe
