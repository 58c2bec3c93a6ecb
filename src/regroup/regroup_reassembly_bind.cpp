// The reassembly functions of regroup_ops: repair of pasted translations, the
// translate button's handler, the bilingual workbook and cue triples.
#include <unistd.h>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "regroup/regroup.hpp"
#include "regroup/regroup_core.hpp"
#include "regroup/regroup_reassembly_core.hpp"

namespace regroup {

namespace tx = core::text;
namespace ra = reassembly;
using namespace pybind11::literals;

namespace {

using glue::bridge::type_name;

std::string text_arg(py::handle v) {
  glue::bridge::require_pattern_subject(v);
  return glue::bridge::utf8(v);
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

void print_note(const std::string& message) { glue::bridge::print(message); }

// The Japanese subtitle file's text of a pasted translation: the module's
// repair of its format (looked up now), only cues whose times a reader takes,
// and a line feed at the end. Each cue left out, each cue whose times were
// taken from its neighbours, each text line of the paste that the file does
// not hold, and what of a pasted table is not used (its header rows, an
// unused fifth column, cells the file does not hold) is told on the page and
// the console.
std::string japanese_text_of_paste(py::handle m, py::handle text, bool vtt) {
  std::string repaired =
      py::cast<std::string>(m.attr(vtt ? "correct_vtt_format_from_text" : "correct_srt_format_from_text")(text));
  std::string content = ra::japanese_file_text(repaired, vtt, glue::bridge::warn);
  const std::string pasted = text_arg(text);
  std::vector<std::string> notes;
  {
    py::gil_scoped_release nogil;
    notes = ra::paste_notes(pasted, content, vtt);
  }
  for (const std::string& note : notes) glue::bridge::warn(note);
  return content;
}

// The page's warning for a press of the translate button that lacks an input:
// what is missing and what to do, Japanese first.
std::string missing_translate_input(bool no_upload, bool no_paste, bool no_regrouped) {
  std::string ja, en;
  if (no_upload) {
    ja += "英語の字幕ファイル（vtt/srt）がアップロードされていません。先にファイルをアップロードしてください。";
    en += "No subtitle file uploaded: upload the English .vtt or .srt file first.";
  } else if (no_regrouped) {
    ja += "再編された字幕ファイルがありません。vtt/srtファイルをアップロードし直してください。";
    en += "No regrouped subtitle file: upload the .vtt or .srt file again.";
  }
  if (no_paste) {
    ja += "翻訳が貼り付けられていません。翻訳した字幕をテキストエリアに貼り付けてください。";
    en += std::string(en.empty() ? "" : " ") +
          "No translation pasted: paste the translated subtitles into the text area.";
  }
  return ja + "(" + en + ")";
}

}  // namespace

py::object pasted_translation(py::handle m, const Args& a) {
  const bool vtt = py::bool_(py::reinterpret_borrow<py::object>(a[1]));
  return py::str(japanese_text_of_paste(m, a[0], vtt));
}

py::object correct_srt_format_from_text(py::handle, const Args& a) {
  std::string text = text_arg(a[0]);
  std::string repaired;
  {
    py::gil_scoped_release nogil;
    repaired = ra::join_cues(ra::repair_srt(text));
  }
  return py::str(repaired);
}

py::object correct_vtt_format_from_text(py::handle m, const Args& a) {
  std::string text = text_arg(a[0]);
  // The repair runs without the interpreter's lock; the module's header removal takes it back.
  auto header_removal = [&](std::string s) {
    py::gil_scoped_acquire gil;
    return py::cast<std::string>(m.attr("webvtt_remover")(s));
  };
  std::string repaired;
  {
    py::gil_scoped_release nogil;
    repaired = std::string(ra::kVttHeader) + ra::join_cues(ra::repair_vtt(text, header_removal));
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
  auto on_error = [](const std::vector<std::string>& pieces, const std::string& message) {
    py::gil_scoped_acquire gil;
    glue::bridge::print("Error parsing time: " + std::string(py::repr(to_pylist(pieces))) + ", " + message);
  };
  std::vector<ra::Triple> triples;
  {
    py::gil_scoped_release nogil;
    triples = ra::parse_segments(lines, native::time_to_seconds, on_error);
  }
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

  auto skipped = [](const std::string& text) { print_note("Skipping segment due to missing time: " + text); };
  // Cues without a partner are told on the page as well: rows with an empty
  // cell are easy to miss in a long workbook.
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
    glue::bridge::warn(missing_translate_input(a[0].is_none(), a[1].is_none(), a[2].is_none()));
    return py::none();
  }
  const std::string input_file = path_arg(a[0], "input_file");
  std::optional<native::UploadPlan> plan = native::upload_plan(input_file);
  if (!plan) throw core::value_error("Unsupported file format");

  // What of the paste is left out is told on the page as well: the call goes on without it.
  std::string content = japanese_text_of_paste(m, a[1], plan->vtt);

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
