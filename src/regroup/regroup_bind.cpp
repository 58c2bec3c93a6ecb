// The regrouping functions of tab7.regroup_ops: Python arguments in, native
// core at work, Python values out.

#include <array>
#include <cmath>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "regroup/regroup.hpp"
#include "regroup/regroup_core.hpp"

namespace regroup {

namespace {

using native::Clock;
using native::Piece;
using native::PieceRun;
using native::Pieces;

// The module's own functions whose replacement a regrouping run honours.
enum Own { ToSeconds, Split, Merge, Restore, ToClock, ProcessSrt, ProcessVtt, OwnCount };
constexpr const char* kOwnNames[OwnCount] = {
    "convert_time_to_seconds", "split_segment", "merge_segments", "restore_special_periods",
    "convert_seconds_to_time", "process_srt",   "process_vtt"};
std::array<PyObject*, OwnCount> g_own{};

using glue::bridge::type_name;
using glue::bridge::unpack;
using glue::workbook::empty_html_table;

std::string_view view(py::handle s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
  if (!p) throw py::error_already_set();
  return std::string_view(p, static_cast<size_t>(n));
}

py::str pystr(std::string_view s) { return py::str(s.data(), s.size()); }

// Text that is about to be written to a file or joined into HTML must be a str.
std::string_view text_arg(py::handle h, const char* what) {
  if (!PyUnicode_Check(h.ptr())) throw py::type_error(std::string(what) + " must be str, not " + type_name(h));
  return view(h);
}

py::object opt_to_py(std::optional<double> v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

std::optional<double> opt_from_py(py::handle h) {
  if (h.is_none()) return std::nullopt;
  double v = PyFloat_AsDouble(h.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// ------------------------------------------------------------ clock texts

std::string clock_text(py::handle seconds, Clock form) {
  if (PyFloat_Check(seconds.ptr())) {
    double v = PyFloat_AS_DOUBLE(seconds.ptr());
    if (!std::isfinite(v)) throw py::value_error("cannot convert float NaN to integer");
    if (auto ms = native::round_to_ms(v)) return native::ms_to_clock(*ms, form);
  } else if (PyLong_Check(seconds.ptr())) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(seconds.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (!overflow && v < 9000000000000000LL && v > -9000000000000000LL) return native::ms_to_clock(v * 1000, form);
  }
  // Any other number (and very large ones): the same arithmetic on Python objects.
  py::object s = py::reinterpret_borrow<py::object>(seconds);
  py::object hours_probe = py::reinterpret_steal<py::object>(PyNumber_FloorDivide(s.ptr(), py::int_(3600).ptr()));
  if (!hours_probe) throw py::error_already_set();  // not a number: TypeError, as for None
  py::object scaled = py::reinterpret_steal<py::object>(PyNumber_Multiply(s.ptr(), py::int_(1000).ptr()));
  if (!scaled) throw py::error_already_set();
  py::int_ ms(py::module_::import("builtins").attr("round")(scaled));
  py::tuple hr = py::module_::import("builtins").attr("divmod")(ms, 3600000);
  return native::clock_of(glue::bridge::str(hr[0]), py::cast<int>(hr[1]), form);
}

// ------------------------------------------------------------ lines

// The lines of a regrouping run, copied out of the Python objects into one
// text, so that nothing done to those objects afterwards (by the caller's
// flag, by another thread while the walk runs without the interpreter's lock)
// can reach the walk. A line given without a line end ends with "\n" (the
// last may end without one), so the text reads as the lines do.
struct NativeLines {
  std::string text;
  bool any = false;  // at least one line was given
};

NativeLines copy_lines(py::handle obj) {
  NativeLines out;
  bool ended = false;  // the last line added ended with a line end
  auto add = [&](PyObject* item) {
    if (!PyUnicode_Check(item)) throw py::type_error("subtitle lines must be str, not " + type_name(item));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(item, &n);  // runs no Python code
    if (!p) throw py::error_already_set();
    if (out.any && !ended) out.text.push_back('\n');
    out.text.append(p, static_cast<size_t>(n));
    out.any = true;
    ended = n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r');
  };
  if (PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr())) {
    PyObject* seq = obj.ptr();
    const size_t count = static_cast<size_t>(PySequence_Fast_GET_SIZE(seq));
    out.text.reserve(count * 24);  // subtitle lines are short; the buffer grows when needed
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i) add(PySequence_Fast_GET_ITEM(seq, i));
  } else {
    for (py::handle item : py::iter(obj)) add(item.ptr());
  }
  return out;
}

bool equals_true(py::handle v) {
  int r = PyObject_RichCompareBool(v.ptr(), Py_True, Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// The native steps, with a Python call in place of each of the module's own
// functions that a caller has replaced on the module.
native::Steps steps_for(py::handle m, bool* python_runs = nullptr) {
  native::Steps s = native::native_steps();
  std::array<py::object, OwnCount> f;
  bool replaced = false;
  for (int k = 0; k < ProcessSrt; ++k) {
    f[k] = m.attr(kOwnNames[k]);
    replaced |= f[k].ptr() != g_own[k];
  }
  if (python_runs) *python_runs = replaced;
  if (f[ToSeconds].ptr() != g_own[ToSeconds]) {
    py::object fn = f[ToSeconds];
    s.to_seconds = [fn](std::string_view t) {
      std::optional<double> v = opt_from_py(fn(pystr(t)));
      if (!v) throw py::type_error("convert_time_to_seconds returned None");
      return *v;
    };
  }
  if (f[Split].ptr() != g_own[Split]) {
    py::object fn = f[Split];
    s.split = [fn](PieceRun& out, std::string_view t, std::optional<double> a, std::optional<double> b) {
      py::object r = fn(pystr(t), opt_to_py(a), opt_to_py(b));
      for (py::handle item : py::iter(r)) {
        auto v = unpack(item, 3);
        out.add(text_arg(v[0], "a piece's text"), opt_from_py(v[1]), opt_from_py(v[2]));
      }
    };
  }
  if (f[Merge].ptr() != g_own[Merge]) {
    py::object fn = f[Merge];
    s.merge = [fn](PieceRun& p) {
      py::list in;
      for (size_t k = 0; k < p.size(); ++k)
        in.append(py::make_tuple(pystr(p.at(k)), opt_to_py(p.items[k].start), opt_to_py(p.items[k].end)));
      PieceRun out;
      for (py::handle item : py::iter(fn(in))) {
        auto v = unpack(item, 3);
        out.add(text_arg(v[0], "a cue's text"), opt_from_py(v[1]), opt_from_py(v[2]));
      }
      p = std::move(out);
      std::vector<native::Span> cues(p.size());  // each cue the caller's merging gave is one
      for (size_t k = 0; k < cues.size(); ++k) cues[k] = {k, k};
      return cues;
    };
  }
  if (f[Restore].ptr() != g_own[Restore]) {
    py::object fn = f[Restore];
    s.restore = [fn](std::string&& t) { return std::string(text_arg(fn(pystr(t)), "a cue's text")); };
  }
  if (f[ToClock].ptr() != g_own[ToClock]) {
    py::object fn = f[ToClock];
    s.to_clock = [fn](std::optional<double> v, Clock c) {
      return std::string(text_arg(fn(opt_to_py(v), py::str(c == Clock::Vtt ? "vtt" : "srt")), "a clock text"));
    };
  }
  return s;
}

}  // namespace

void remember_own_functions(py::module_& m) {
  for (int k = 0; k < OwnCount; ++k) {
    py::object f = m.attr(kOwnNames[k]);
    g_own[k] = f.release().ptr();  // kept for the life of the process
  }
}

// ------------------------------------------------------------ module functions

py::object replace_special_periods(py::handle, const Args& a) {
  glue::bridge::require_pattern_subject(a[0]);
  return pystr(native::replace_special_periods(view(a[0])));
}

py::object restore_special_periods(py::handle, const Args& a) {
  if (!PyUnicode_Check(a[0].ptr())) {
    a[0].attr("replace")(py::str("Dr<PERIOD>"), py::str("Dr."));  // raises the error a non-str gives
    throw py::type_error(std::string("expected str, got ") + type_name(a[0]));
  }
  return pystr(native::restore_special_periods(view(a[0])));
}

py::object split_segment(py::handle, const Args& a) {
  const py::object& segment = a[0];
  const py::object& start = a[1];
  const py::object& end = a[2];
  py::list out;
  if (start.is_none() || end.is_none()) {
    out.append(py::make_tuple(segment, start, end));
    return out;
  }
  if (!PyUnicode_Check(segment.ptr())) {
    segment.attr("split")();  // raises the error a non-str gives
    throw py::type_error(std::string("expected str, got ") + type_name(segment));
  }
  std::string_view text = view(segment);
  if (core::text::strip(text).empty()) {
    out.append(py::make_tuple(segment, start, end));
    return out;
  }
  Pieces pieces = native::split_segment(text, opt_from_py(start), opt_from_py(end));
  bool first = true;
  for (const Piece& p : pieces) {
    // The first piece starts at the very value passed in.
    out.append(py::make_tuple(pystr(p.text), first ? py::object(start) : opt_to_py(p.start), opt_to_py(p.end)));
    first = false;
  }
  return out;
}

py::object merge_segments(py::handle, const Args& a) {
  std::vector<std::vector<py::object>> items;
  std::vector<std::string_view> texts;  // views into the held piece texts
  for (py::handle item : py::iter(a[0])) {
    items.push_back(unpack(item, 3));
    texts.push_back(text_arg(items.back()[0], "a piece's text"));
  }
  py::list out;
  for (native::Span sp : native::sentence_spans(texts)) {
    const std::vector<py::object>& first = items[sp.first];
    const std::vector<py::object>& last = items[sp.last];
    // A cue of one piece is that piece; a joined one takes the first piece's
    // start and the last piece's end, whatever kind of values they are.
    py::object text = sp.first == sp.last ? first[0] : pystr(native::span_text(texts, sp));
    out.append(py::make_tuple(text, first[1], last[2]));
  }
  return out;
}

py::object convert_seconds_to_time_srt(py::handle, const Args& a) { return pystr(clock_text(a[0], Clock::Srt)); }

py::object convert_seconds_to_time(py::handle, const Args& a) {
  int vtt = PyObject_RichCompareBool(a[1].ptr(), py::str("vtt").ptr(), Py_EQ);
  if (vtt < 0) throw py::error_already_set();
  return pystr(clock_text(a[0], vtt ? Clock::Vtt : Clock::Srt));
}

py::object convert_time_to_seconds(py::handle, const Args& a) {
  if (!PyUnicode_Check(a[0].ptr())) {
    a[0].attr("split")(py::str(":"));  // raises the error a non-str gives
    throw py::type_error(std::string("expected str, got ") + type_name(a[0]));
  }
  return py::float_(native::time_to_seconds(view(a[0])));
}

namespace {

// The regrouping of a file's text (its lines, one after another, in `lines`),
// the page told of its notes.
native::Regrouped regrouped(native::Steps&& steps, bool python_runs, NativeLines&& lines, bool replace, bool vtt) {
  // The copy is the walk's: it is let go once read.
  auto walk = [&]() {
    if (vtt && !lines.any) return native::regroup_vtt(std::vector<std::string_view>{}, replace, steps);
    return vtt ? native::regroup_vtt(std::move(lines.text), replace, steps)
               : native::regroup_srt(std::move(lines.text), replace, steps);
  };
  native::Regrouped r;
  if (python_runs) {
    r = walk();
  } else {
    // Native steps touch no Python object: other threads run meanwhile.
    py::gil_scoped_release nogil;
    r = walk();
  }
  if (!r.notes.empty()) glue::bridge::warn(r.notes);
  return r;
}

// process_srt / process_vtt: (lines, replace) through one of the walks.
py::object process_with(py::handle m, const Args& a, bool vtt) {
  bool python_runs = false;
  native::Steps steps = steps_for(m, &python_runs);
  // The lines are copied before the flag is compared: the comparison can run
  // Python code, even code that empties the caller's list.
  NativeLines lines = copy_lines(a[0]);
  bool replace = equals_true(a[1]);
  native::Regrouped r = regrouped(std::move(steps), python_runs, std::move(lines), replace, vtt);
  return py::make_tuple(pystr(r.subtitles), pystr(r.nr));
}

}  // namespace

py::object process_srt(py::handle m, const Args& a) { return process_with(m, a, false); }

py::object process_vtt(py::handle m, const Args& a) { return process_with(m, a, true); }

py::object process_file(py::handle m, const Args& a) {
  const py::object& input_file = a[0];
  if (input_file.is_none()) return py::make_tuple(py::none(), py::none(), py::list(), empty_html_table(m));
  std::string path = glue::bridge::path_text(input_file);

  NativeLines text;
  std::optional<native::UploadPlan> plan;
  {
    py::gil_scoped_release nogil;
    text.text = core::fs::read_text(path);  // read before the extension is looked at
    plan = native::upload_plan(path);
  }
  if (!plan) throw py::value_error("Unsupported file format");
  const std::string name = core::path::basename(path);
  if (auto empty = native::empty_upload(name, text.text)) throw py::value_error(*empty);
  text.any = !text.text.empty();
  // The regrouping function as the module holds it now: its own walks the
  // text as read; one a caller put in its place is given the file's lines.
  const Own walk = plan->vtt ? ProcessVtt : ProcessSrt;
  py::object fn = m.attr(kOwnNames[walk]);
  native::Regrouped own;
  py::object results_held;  // a replacement's two texts, viewed below
  std::string_view subtitles, nr;
  if (fn.ptr() == g_own[walk]) {
    bool python_runs = false;
    native::Steps steps = steps_for(m, &python_runs);
    steps.source = core::fs::shown(name);
    own = regrouped(std::move(steps), python_runs, std::move(text), true, plan->vtt);
    subtitles = own.subtitles;
    nr = own.nr;
  } else {
    py::list lines;
    for (const std::string& l : core::text::readlines(text.text)) lines.append(pystr(l));
    text = {};
    auto results = unpack(fn(lines), 2);
    subtitles = text_arg(results[0], "the regrouped subtitle text");
    nr = text_arg(results[1], "the NR text");
    results_held = py::make_tuple(results[0], results[1]);
  }
  if (auto none = native::no_cue_upload(name, nr)) throw py::value_error(*none);  // nothing is written

  const std::string folder = glue::bridge::run_folder(m);
  std::string sub_path, nr_path, r_path, preview;
  {
    py::gil_scoped_release nogil;  // the two texts are held by `own` or `results_held`
    sub_path = core::path::join(folder, plan->subtitles);
    nr_path = core::path::join(folder, plan->nr);
    r_path = core::path::join(folder, plan->r);
    const std::string r = native::r_text(nr);
    core::fs::write_files_atomic({{sub_path, subtitles}, {nr_path, nr}, {r_path, r}});
    preview = native::preview_html(subtitles);
  }

  auto excel = unpack(m.attr("t3").attr("create_excel_from_srt")(
                          py::arg("english_path") = glue::bridge::path_str(sub_path), py::arg("tail") = py::str("")),
                      2);
  py::object html = m.attr("t1").attr("dataframe_to_html_table")(excel[1]);
  std::string table = native::table_block(text_arg(html, "the table HTML"));

  py::list files;
  files.append(glue::bridge::path_str(sub_path));
  files.append(excel[0]);
  files.append(glue::bridge::path_str(nr_path));
  files.append(glue::bridge::path_str(r_path));
  return py::make_tuple(pystr(preview), files, glue::bridge::path_str(sub_path), pystr(table));
}

py::object webvtt_remover(py::handle, const Args& a) {
  glue::bridge::require_pattern_subject(a[0]);
  std::string_view text = view(a[0]);  // an argument's str: held and unchanging for the call
  std::string kept;
  {
    py::gil_scoped_release nogil;
    kept = native::webvtt_remover(text);
  }
  return pystr(kept);
}

py::object webvtt_rm(py::handle, const Args& a) {
  py::str joined = py::str("").attr("join")(a[0]);  // the interpreter's errors for a wrong argument
  std::vector<std::string_view> one{view(joined)};
  std::vector<std::string> kept;
  {
    py::gil_scoped_release nogil;
    kept = native::webvtt_rm(one);
  }
  py::list out;
  for (const std::string& l : kept) out.append(pystr(l));
  return out;
}

}  // namespace regroup
