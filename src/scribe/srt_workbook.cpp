// SRT text to cue records, the transcription's subtitle workbook, and the
// table-to-HTML helper the other tabs use for their previews.
#include "core/text.hpp"
#include "core/workbook.hpp"
#include "scribe/scribe.hpp"
#include "scribe/transcript_core.hpp"

namespace scribe {

namespace {

using namespace pybind11::literals;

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
  for (py::handle match : re.attr("findall")(transcript::kSrtRecordPattern, srt_content, re.attr("DOTALL"))) {
    py::tuple g = py::reinterpret_borrow<py::tuple>(match);
    subtitles.append(cue(py::int_(g[0]), g[1], g[2], g[3].attr("replace")("\n", " ")));
  }
  return subtitles;
}

}  // namespace

py::object parse_srt_c(py::handle m, const Args& a) {
  py::handle srt_content = a[0];
  core::bridge::require_pattern_subject(srt_content);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(srt_content.ptr(), &size);
  if (!utf8) {
    PyErr_Clear();
    return parse_with_re(m, srt_content);
  }
  // The str is immutable and held by the call, so its text stays put while
  // it is read without the interpreter's lock.
  std::vector<core::subs::Cue> records;
  {
    py::gil_scoped_release unlocked;
    records = transcript::srt_records(std::string_view(utf8, static_cast<size_t>(size)));
  }
  py::list subtitles;
  for (const core::subs::Cue& c : records) {
    PyObject* id = PyLong_FromString(c.id.c_str(), nullptr, 10);
    if (!id) throw py::error_already_set();
    subtitles.append(cue(py::reinterpret_steal<py::object>(id), py::str(c.start), py::str(c.end), py::str(c.text)));
  }
  return subtitles;
}

py::object dataframe_to_html_table(py::handle, const Args& a) { return a[0].attr("to_html")("index"_a = false); }

py::object create_excel_from_srt_c(py::handle m, const Args& a) {
  py::handle srt_content = a[0], input_file_name = a[1];
  std::string excel_file_name = core::bridge::format(input_file_name) + "_srt.xlsx";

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
  std::string temp_dir = core::bridge::run_folder(m);
  std::string excel_file_path = core::path::join(temp_dir, excel_file_name);
  core::bridge::print("Temporary directory: " + temp_dir);
  core::workbook::write_subtitle_workbook(m, df, excel_file_path);
  return py::make_tuple(excel_file_path, df);
}

}  // namespace scribe
