// The reassembly functions of regroup_ops: repair of pasted translations, the
// translate button's handler, the bilingual workbook and cue triples. Each
// converts its arguments, calls the core (regroup_paste_core,
// regroup_reassembly_core) and the module's partners, and hands messages to
// the page.
#include <unistd.h>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "regroup/paste_stages_core.hpp"
#include "regroup/regroup.hpp"
#include "regroup/regroup_core.hpp"
#include "regroup/regroup_paste_core.hpp"
#include "regroup/regroup_reassembly_core.hpp"

namespace regroup {

namespace tx = core::text;
namespace ra = reassembly;
namespace pa = paste;
using namespace pybind11::literals;

namespace {

using glue::bridge::type_name;

std::string text_arg(py::handle v) {
  glue::bridge::require_pattern_subject(v);
  return glue::bridge::pasted_text(v);
}

std::string path_arg(py::handle v, const char* what) {
  if (!py::isinstance<py::str>(v))
    throw core::type_error(std::string(what) + " must be a path text, not '" + type_name(v) + "'");
  return glue::bridge::path_text(v);
}

py::list to_pylist(const std::vector<std::string>& items) {
  py::list out;
  for (const std::string& s : items) out.append(py::str(s));
  return out;
}

py::object opt_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); }

std::optional<double> from_opt_float(py::handle v) {
  if (v.is_none()) return std::nullopt;
  return py::cast<double>(v);
}

// The module's parse_segments on a list of lines, its triples brought back.
std::vector<ra::Triple> read_triples(py::handle m, py::handle lines) {
  std::vector<ra::Triple> out;
  for (py::handle t : m.attr("parse_segments")(lines)) {
    py::tuple tri = py::reinterpret_borrow<py::object>(t);
    out.push_back({py::cast<std::string>(tri[0]), from_opt_float(tri[1]), from_opt_float(tri[2])});
  }
  return out;
}

// The module's own repairs and header removal, as bound: a caller may replace
// them on the module, and the paste roads then call the replacement.
enum Own { CorrectSrt, CorrectVtt, HeaderRemover, OwnCount };
const char* const kOwnNames[OwnCount] = {"correct_srt_format_from_text", "correct_vtt_format_from_text",
                                         "webvtt_remover"};
PyObject* g_own[OwnCount] = {};

bool own(py::handle m, Own which) { return m.attr(kOwnNames[which]).ptr() == g_own[which]; }

// The paste read as the module's repair reads it: natively, or through a
// replacement of the repair (its result read as the paste).
pa::Reading read_pasted(py::handle m, py::handle text, bool vtt) {
  const pa::Format format = vtt ? pa::Format::Vtt : pa::Format::Srt;
  py::object pasted = py::reinterpret_borrow<py::object>(text);
  if (!own(m, vtt ? CorrectVtt : CorrectSrt) || (vtt && !own(m, HeaderRemover)))
    pasted = m.attr(kOwnNames[vtt ? CorrectVtt : CorrectSrt])(text);
  glue::bridge::require_pattern_subject(pasted);
  // The paste's UTF-8 in a bytes object of the call's own (the str is not
  // made to keep a copy), let go once the paste is cleaned.
  py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_AsUTF8String(pasted.ptr()));
  if (!bytes) {
    // A lone surrogate is named, with where it stands, in the paste's words.
    if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
      PyErr_Clear();
      glue::bridge::pasted_text(pasted);
    }
    throw py::error_already_set();
  }
  const std::string_view utf8(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
  pa::Cleaned cleaned;
  {
    py::gil_scoped_release nogil;
    cleaned = pa::clean(utf8, format);
  }
  bytes = py::object();
  pasted = py::object();
  py::gil_scoped_release nogil;
  return pa::read_cleaned(std::move(cleaned), format);
}

// The English cues of a subtitle file, in the format its name says.
std::vector<pa::EnglishCue> english_of(const std::string& path) {
  py::gil_scoped_release nogil;
  return pa::english_cues(core::fs::read_text(path), ra::vtt_path(path) ? pa::Format::Vtt : pa::Format::Srt);
}

// The Japanese subtitle file's text of a pasted translation; everything the
// core has to say about it is told on the page and the console.
std::string japanese_text_of_paste(py::handle m, py::handle text, bool vtt,
                                   const std::optional<std::string>& english_path) {
  std::optional<std::vector<pa::EnglishCue>> english;
  if (english_path) english = english_of(*english_path);
  pa::Reading reading = read_pasted(m, text, vtt);
  pa::File file;
  {
    py::gil_scoped_release nogil;
    file = pa::japanese_file(std::move(reading), english ? &*english : nullptr);
  }
  for (const std::string& note : file.notes) glue::bridge::warn(note);
  if (file.text.empty()) throw core::value_error(pa::no_cue_message(file.pipe_table));
  return std::move(file.text);
}

}  // namespace

void remember_own_reassembly_functions(py::module_& m) {
  for (int k = 0; k < OwnCount; ++k) g_own[k] = py::object(m.attr(kOwnNames[k])).release().ptr();  // kept for good
}

py::object pasted_translation(py::handle m, const Args& a) {
  const bool vtt = py::bool_(py::reinterpret_borrow<py::object>(a[1]));
  std::optional<std::string> english;
  if (!a[2].is_none()) english = path_arg(a[2], "english");
  return py::str(japanese_text_of_paste(m, a[0], vtt, english));
}

py::object pasted_plain_text(py::handle, const Args& a) {
  const std::string text = text_arg(a[0]);
  const std::string kind = glue::bridge::utf8(a[1]);
  std::optional<size_t> english_lines;
  if (!a[2].is_none()) english_lines = py::cast<size_t>(a[2]);
  pa::File file = pa::pasted_plain_text(text, kind, english_lines);
  for (const std::string& note : file.notes) glue::bridge::warn(note);
  return py::str(file.text);
}

py::object correct_srt_format_from_text(py::handle, const Args& a) {
  std::string text = text_arg(a[0]);
  std::string repaired;
  {
    py::gil_scoped_release nogil;
    repaired = pa::repaired_text(pa::read_paste(text, pa::Format::Srt));
  }
  return py::str(repaired);
}

py::object correct_vtt_format_from_text(py::handle m, const Args& a) {
  std::string text = text_arg(a[0]);
  std::string repaired;
  if (own(m, HeaderRemover)) {
    py::gil_scoped_release nogil;
    repaired = pa::repaired_text(pa::read_paste(text, pa::Format::Vtt));
  } else {
    // A replaced header removal is handed the paste laid out as the repair
    // reads it, a cue's number and timing on lines of their own; what it
    // gives back is read as the paste.
    std::optional<std::string> laid = pa::header_removal_input(text);
    if (laid) text = text_arg(m.attr("webvtt_remover")(py::str(*laid)));
    repaired = pa::repaired_text(pa::read_paste(text, pa::Format::Vtt));
  }
  return py::str(repaired);
}

py::object parse_segments(py::handle, const Args& a) {
  std::vector<std::string> lines;
  for (py::handle item : a[0]) {
    if (!py::isinstance<py::str>(item))
      throw core::Error(core::ErrKind::Attribute, "'" + type_name(item) + "' object has no attribute 'strip'");
    lines.push_back(glue::bridge::utf8(item));
  }
  std::vector<std::string> errors;
  auto on_error = [&](const std::vector<std::string>& pieces, const std::string& message) {
    py::gil_scoped_acquire gil;
    errors.push_back("Error parsing time: " + std::string(py::repr(to_pylist(pieces))) + ", " + message);
  };
  std::vector<ra::Triple> triples;
  {
    py::gil_scoped_release nogil;
    triples = ra::parse_segments(lines, native::time_to_seconds, on_error);
  }
  // A time that cannot be read is told on the page as well as the console.
  for (const std::string& e : errors) glue::bridge::warn(e);
  py::list out;
  for (const ra::Triple& t : triples) out.append(py::make_tuple(t.text, opt_float(t.start), opt_float(t.end)));
  return std::move(out);
}

py::object create_excel(py::handle m, const Args& a) {
  const std::string output_file = path_arg(a[0], "output_file");
  const std::string ja_path = path_arg(a[1], "output_ja_file_path");
  if (!ra::subtitle_path(ja_path)) throw core::value_error("Unsupported file format");

  std::vector<std::string> english_raw, japanese_raw;
  {
    py::gil_scoped_release nogil;
    if (ra::subtitle_path(output_file)) english_raw = tx::readlines(core::fs::read_text(output_file));
    // The Japanese file as the codecs reader gives it: strict UTF-8, line ends
    // kept as written, lines cut at every Unicode line boundary.
    japanese_raw = tx::splitlines(core::fs::read_text_raw(ja_path), true);
  }
  // The module's own header removal and cue reading, looked up now.
  auto triples_of = [&](const std::vector<std::string>& raw, const std::string& path) {
    py::object lines = to_pylist(raw);
    if (ra::vtt_path(path)) lines = m.attr("webvtt_rm")(lines);
    return read_triples(m, lines);
  };
  std::vector<ra::Triple> english;
  if (ra::subtitle_path(output_file)) english = triples_of(english_raw, output_file);
  std::vector<ra::Triple> japanese = triples_of(japanese_raw, ja_path);

  auto skipped = [](const std::string& text) { glue::bridge::print("Skipping segment due to missing time: " + text); };
  // Cues without times or without a partner are told on the page as well:
  // rows with an empty cell are easy to miss in a long workbook.
  ra::WorkbookRows table = ra::workbook_rows(english, japanese, skipped, glue::bridge::warn);
  auto clock = [&](const std::optional<double>& t) { return t ? m.attr("convert_seconds_to_time")(*t) : py::none(); };
  auto text_or_none = [](const std::optional<std::string>& t) {
    return t ? py::object(py::str(*t)) : py::object(py::none());
  };
  py::list rows;
  for (const ra::WorkbookRow& r : table.rows) {
    py::dict row;
    row["ID"] = r.id ? py::object(py::int_(*r.id)) : py::object(py::none());
    row["Start"] = clock(r.start);
    row["End"] = clock(r.end);
    row["English Subtitle"] = text_or_none(r.english);
    row["Japanese Subtitle"] = text_or_none(r.japanese);
    rows.append(row);
  }

  std::string workbook = ra::workbook_path(output_file);
  // Object columns keep whole IDs beside the empty ID of a Japanese cue alone.
  py::object df = table.japanese_alone ? m.attr("pd").attr("DataFrame")(rows, "dtype"_a = "object")
                                       : m.attr("pd").attr("DataFrame")(rows);
  glue::workbook::write_subtitle_workbook(m, df, workbook);
  return glue::bridge::path_str(workbook);
}

py::object vtt_translate(py::handle m, const Args& a) {
  if (a[0].is_none() || a[1].is_none() || a[2].is_none()) {
    glue::bridge::warn(ra::missing_translate_input(a[0].is_none(), a[1].is_none(), a[2].is_none()));
    return py::none();
  }
  const std::string input_file = path_arg(a[0], "input_file");
  std::optional<native::UploadPlan> plan = native::upload_plan(input_file);
  if (!plan) throw core::value_error("Unsupported file format");

  // The regrouped English file is the account of the paste; what of the
  // paste is guessed or left out is told on the page. (A regrouped file that
  // is gone is create_excel's to report.)
  std::optional<std::string> english = path_arg(a[2], "output_file");
  if (!ra::subtitle_path(*english) || !core::fs::exists(*english)) english.reset();
  std::string content = japanese_text_of_paste(m, a[1], plan->vtt, english);

  std::string folder = glue::bridge::run_folder(m);
  std::string ja_path = core::path::join(folder, plan->japanese);
  core::fs::write_file_atomic(ja_path, content);

  // A call that fails leaves none of its result files behind.
  py::object workbook = py::none();
  try {
    workbook = m.attr("create_excel")(a[2], glue::bridge::path_str(ja_path));
    py::list one;
    one.append(glue::bridge::path_str(ja_path));
    py::object split = m.attr("t8").attr("process_files")(one)[py::int_(0)];
    py::list result;
    result.append(glue::bridge::path_str(ja_path));
    result.append(split);
    result.append(workbook);
    return std::move(result);
  } catch (...) {
    ::unlink(ja_path.c_str());
    try {
      if (py::isinstance<py::str>(workbook)) ::unlink(glue::bridge::path_text(workbook).c_str());
    } catch (...) {
      // a path that cannot be encoded names no file this call wrote
    }
    ::rmdir(folder.c_str());  // this call's own folder, gone when nothing else is in it
    throw;
  }
}

}  // namespace regroup
