// The transcription module's small bindings: SRT text to cue records, the
// transcription's subtitle workbook, the table-to-HTML helper the other tabs
// use for their previews, and format_timestamp.
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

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
  glue::bridge::require_pattern_subject(srt_content);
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
  std::string excel_file_name = glue::bridge::path_text(py::str("{}").attr("format")(input_file_name)) + "_srt.xlsx";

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
  std::string temp_dir = glue::bridge::run_folder(m);
  std::string excel_file_path = core::path::join(temp_dir, excel_file_name);
  glue::bridge::print("Temporary directory: " + temp_dir);
  glue::workbook::write_subtitle_workbook(m, df, excel_file_path);
  return py::make_tuple(glue::bridge::path_str(excel_file_path), df);
}

}  // namespace scribe

// format_timestamp: seconds to the SRT timestamp text, with the interpreter's
// own floor-division arithmetic (negative times and 100+ hours included). A
// float or an int that fits is done natively; other numbers go through the
// interpreter's own operators.
namespace scribe {

namespace {

// Any other number type (Decimal, Fraction, ...): the same steps through the
// interpreter, which also raises its own TypeError for None or text.
py::object checked(PyObject* p) {
  if (!p) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(p);
}

py::object generic(py::handle seconds) {
  py::object format = py::module_::import("builtins").attr("format");
  py::int_ n3600(3600), n60(60), n1(1), n1000(1000);
  py::object hs = checked(PyNumber_Divmod(seconds.ptr(), n3600.ptr()));
  py::object ms = checked(PyNumber_Divmod(py::object(hs[py::int_(1)]).ptr(), n60.ptr()));
  py::object hrs = hs[py::int_(0)], mins = ms[py::int_(0)], secs = ms[py::int_(1)];
  py::object frac = checked(PyNumber_Remainder(secs.ptr(), n1.ptr()));
  py::object millis = checked(PyNumber_Long(checked(PyNumber_Multiply(frac.ptr(), n1000.ptr())).ptr()));
  auto part = [&](py::handle v, const char* spec) {
    return py::cast<std::string>(format(checked(PyNumber_Long(v.ptr())), spec));
  };
  return py::str(part(hrs, "02") + ":" + part(mins, "02") + ":" + part(secs, "02") + "," + part(millis, "03"));
}

}  // namespace

py::object format_timestamp(py::handle, const Args& a) {
  py::handle seconds = a[0];
  if (PyFloat_Check(seconds.ptr())) return py::str(transcript::srt_timestamp(PyFloat_AsDouble(seconds.ptr())));
  if (PyLong_Check(seconds.ptr())) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(seconds.ptr(), &overflow);
    if (!overflow && !(v == -1 && PyErr_Occurred())) return py::str(transcript::srt_timestamp(v));
    PyErr_Clear();
  }
  return generic(seconds);
}

}  // namespace scribe
