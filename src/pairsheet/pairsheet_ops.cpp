// Module body of tab3.pairsheet_ops: bound names, the two cue parsers, the
// bilingual workbook builder and the workbook tab's two handlers.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/dictsub.hpp"
#include "core/fsio.hpp"
#include "core/pybridge.hpp"
#include "core/text.hpp"
#include "core/workbook.hpp"
#include "pairsheet/cue_parse.hpp"

namespace py = pybind11;
using core::bridge::Args;
using core::bridge::def;
using pairsheet::cues::Kind;

namespace {

// PyObject_IsTrue returns -1 when __bool__ or __len__ raises; that Python error is rethrown rather
// than read as false.
bool truth(py::handle obj) {
  int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// A path argument as text (str or os.PathLike, as open() takes it).
std::string path_text(py::handle m, py::handle p) {
  // os.fspath accepts str, bytes and os.PathLike; a bytes result is decoded with os.fsdecode, so
  // the returned text is always UTF-8.
  py::object os = m.attr("os");
  py::object s = os.attr("fspath")(p);
  if (py::isinstance<py::bytes>(s)) s = os.attr("fsdecode")(s);
  return core::bridge::utf8(s);
}

std::string lower_ext(const std::string& path) { return core::text::lower(core::path::splitext(path).second); }

std::string base_name(const std::string& path) { return core::path::splitext(core::path::basename(path)).first; }

// Rejects anything but str with a TypeError naming the argument and the type, e.g. "tail: expected
// str, got 'int'".
std::string text_of(py::handle obj, const char* what) {
  if (!py::isinstance<py::str>(obj))
    throw py::type_error(std::string(what) + ": expected str, got '" +
                         py::cast<std::string>(py::type::handle_of(obj).attr("__name__")) + "'");
  return core::bridge::utf8(obj);
}

// Reads the file, drops a byte-order mark, hands the lines to tab4's timestamp unifier, joins them
// back, removes U+200B and, for WebVTT, applies header removal. It then parses the result and
// builds one dict per cue.
py::object read_cues(py::handle m, py::handle file_path, Kind kind) {
  std::string content = core::fs::read_text(path_text(m, file_path));
  // A byte-order mark is an encoding mark, not text of the first line.
  std::string_view body = core::text::drop_bom(content);
  py::list lines;
  for (const std::string& line : core::text::readlines(body)) lines.append(py::str(line));

  py::object unified = m.attr("t4").attr("unify_timestamps_forlist")(lines, kind == Kind::Srt ? "srt" : "vtt");
  // The unified lines are joined with nothing between them.
  std::string text = py::cast<std::string>(py::str("").attr("join")(unified));
  text = core::text::replace(text, "\xE2\x80\x8B", "");  // U+200B ZERO WIDTH SPACE
  if (kind == Kind::Vtt) {
    std::string cut = text_of(m.attr("t7").attr("webvtt_remover")(py::str(text)), "webvtt_remover()");
    // The header removal cleans the text and drops everything before the first
    // numbered cue. The cue reader skips headers and NOTE, STYLE and REGION
    // blocks itself, so when only a head was dropped it reads the cleaned text
    // whole: cues without a number before the first numbered one are kept.
    std::string cleaned = pairsheet::cues::clean_vtt(text);
    // When the header removal kept a tail of the cleaned text (cut is a suffix of cleaned), the
    // cleaned text is read whole. Otherwise the removal's own output is used.
    text = core::text::endswith(cleaned, cut) ? std::move(cleaned) : std::move(cut);
  }

  py::list out;
  for (const pairsheet::cues::Cue& c : pairsheet::cues::parse(text, kind)) {
    py::dict cue;
    // The ID becomes a Python int parsed from the cue's digits in base 10, e.g. "12" gives 12.
    cue["ID"] = py::reinterpret_steal<py::object>(PyLong_FromString(c.id.c_str(), nullptr, 10));
    cue["Start"] = py::str(c.start);
    cue["End"] = py::str(c.end);
    cue["Text"] = py::str(pairsheet::cues::flatten(c.text));
    out.append(std::move(cue));
  }
  // An explicit move is needed because the py::list must be turned into a py::object on return.
  return std::move(out);
}

py::object parse_srt(py::handle m, const Args& a) { return read_cues(m, a[0], Kind::Srt); }
py::object parse_vtt(py::handle m, const Args& a) { return read_cues(m, a[0], Kind::Vtt); }

using DictPtr = std::shared_ptr<const core::dict::Dictionary>;

// The English text of a cue with the replacement dictionary applied (when one is in use).
py::object english_text(const DictPtr& dict, py::handle text) {
  if (!dict) return py::reinterpret_borrow<py::object>(text);
  // A non-str text passes only with an empty dictionary; with any entries, text_of raises a
  // TypeError for it.
  if (!py::isinstance<py::str>(text) && dict->size() == 0) {
    dict->apply("");  // nothing to replace in it; a malformed template still raises
    return py::reinterpret_borrow<py::object>(text);
  }
  return py::str(dict->apply(text_of(text, "cue text")));
}

// py::list of a non-list object calls list() on it, so any iterable the parser returns is
// accepted.
py::list cue_list(py::object parsed) { return py::list(std::move(parsed)); }

py::object none_pair() { return py::make_tuple(py::none(), py::none()); }

// Arguments arrive by position: english_path, japanese_path, tail, replace_word, Sorvenna.
py::object create_excel_from_srt(py::handle m, const Args& a) {
  const py::object& english_path = a[0];
  const py::object& japanese_path = a[1];
  const py::object& tail = a[2];
  const py::object& sorvenna = a[4];

  DictPtr dict;
  // The dictionary is loaded on each call where replace_word is truthy.
  if (truth(a[3])) dict = core::dict::load("replacements.csv", core::dict::Boundary::Both, 1);

  const bool has_en = truth(english_path), has_ja = truth(japanese_path);
  // Two empty or missing paths return (None, None) without printing anything.
  if (!has_en && !has_ja) return none_pair();

  py::list data;
  std::string source;    // the file that names the workbook
  std::string suffix;    // the workbook name after base name (and tail)
  bool english_only = false;
  std::vector<std::string> nr_content;
  bool want_nr = false;

  if (has_en && has_ja) {
    std::string en = path_text(m, english_path), ja = path_text(m, japanese_path);
    std::string ee = lower_ext(en), je = lower_ext(ja);
    const char* parser;
    // Both extensions must be the same, either ".vtt" or ".srt"; ".srt" with ".vtt", or any other
    // extension, prints the mismatch and gives (None, None).
    if (ee == ".vtt" && je == ".vtt")
      parser = "parse_vtt";
    else if (ee == ".srt" && je == ".srt")
      parser = "parse_srt";
    else {
      core::bridge::print("ファイル形式が一致しません");
      return none_pair();
    }
    // The parser is looked up by name on the module at call time, so the bound function is what
    // runs.
    py::list en_cues = cue_list(m.attr(parser)(english_path));
    py::list ja_cues = cue_list(m.attr(parser)(japanese_path));
    // Cues pair by position; the surplus cues of the longer file keep their
    // own number and times, with the other language's cell empty.
    const size_t n_en = en_cues.size(), n_ja = ja_cues.size();
    for (size_t i = 0; i < std::max(n_en, n_ja); ++i) {
      // With 3 English cues and 5 Japanese cues, rows 0 to 2 take ID, Start and End from English.
      // Rows 3 and 4 take them from the Japanese cue, with an empty English cell.
      py::object lead = i < n_en ? py::object(en_cues[i]) : py::object(ja_cues[i]);
      py::dict row;
      row["ID"] = lead["ID"];
      row["Start"] = lead["Start"];
      row["End"] = lead["End"];
      row["English Subtitle"] = i < n_en ? english_text(dict, en_cues[i]["Text"]) : py::str("");
      row["Japanese Subtitle"] = i < n_ja ? py::object(ja_cues[i]["Text"]) : py::str("");
      data.append(std::move(row));
    }
    source = en;
    // ee equals je here, so the English extension decides the suffix.
    suffix = ee == ".srt" ? "_pair_srt.xlsx" : "_pair_vtt.xlsx";
  } else {
    const bool english = has_en;
    const py::object& path_obj = english ? english_path : japanese_path;
    std::string path = path_text(m, path_obj);
    std::string ext = lower_ext(path);
    // The extension check stands here only because pair mode has its own check above.
    if (ext != ".srt" && ext != ".vtt") {
      core::bridge::print("入力に誤りがあります。");
      return none_pair();
    }
    py::list cues = cue_list(m.attr(ext == ".srt" ? "parse_srt" : "parse_vtt")(path_obj));
    english_only = english;
    // Unlike replace_word, Sorvenna is an equality test with True rather than truthiness, so a
    // truthy string such as "yes" does not turn the NR text on.
    want_nr = english && sorvenna.equal(py::bool_(true));
    for (py::handle cue : cues) {
      py::dict row;
      row["ID"] = cue["ID"];
      row["Start"] = cue["Start"];
      row["End"] = cue["End"];
      if (english) {
        py::object text = english_text(dict, cue["Text"]);
        // The NR text uses the text after dictionary replacement, stripped; a non-str text raises
        // here.
        if (want_nr) nr_content.emplace_back(core::text::strip(text_of(text, "cue text")));
        row["English Subtitle"] = text;
      } else {
        row["Japanese Subtitle"] = cue["Text"];
      }
      data.append(std::move(row));
    }
    source = path;
    if (english) {
      // tail must be a str, but it is checked only in English-only mode.
      std::string t = text_of(tail, "tail");
      suffix = t + (ext == ".srt" ? "_srt.xlsx" : "_vtt.xlsx");
    } else {
      suffix = ext == ".srt" ? "_ja_srt.xlsx" : "_ja_vtt.xlsx";
    }
  }

  // Single-file rows hold only one subtitle column, so the DataFrame has just that column besides
  // ID, Start and End.
  py::object df = m.attr("pd").attr("DataFrame")(data);
  std::string base = base_name(source);
  // Each call writes into its own folder under the system temp directory, so workbooks with the
  // same name do not overwrite one another.
  std::string temp_dir = core::fs::make_run_folder(py::cast<std::string>(m.attr("tempfile").attr("gettempdir")()));
  std::string temp_file_path = core::path::join(temp_dir, base + suffix);
  core::workbook::write_subtitle_workbook(m, df, temp_file_path);

  if (english_only && want_nr) {
    std::string nr_path = core::path::join(temp_dir, base + "_NR.txt");
    // The NR texts are joined by one blank and written in a single atomic write.
    core::fs::write_file_atomic(nr_path, core::text::join(nr_content, " "));
    return py::make_tuple(temp_file_path, nr_path, df);
  }
  // Every other successful call returns a two-element tuple; callers tell it from the NR case by
  // its length.
  return py::make_tuple(temp_file_path, df);
}

py::object update(py::handle m, bool visible) {
  // Each update empties the component's value and sets whether it is shown.
  return m.attr("gr").attr("update")(py::arg("value") = py::none(), py::arg("visible") = visible);
}

py::object update_visibility_and_clear(py::handle m, const Args& a) {
  // The table and the download are always emptied and left visible.
  py::object clear_table = update(m, true), clear_download = update(m, true);
  const py::object& choice = a[0];
  // Only a str equal to the label matches; any other choice, None included, shows both uploads.
  auto is = [&](const char* label) { return py::isinstance<py::str>(choice) && choice.equal(py::str(label)); };
  bool show_en = true, show_ja = true;
  if (is("only English"))
    show_ja = false;
  else if (is("only Japanese"))
    show_en = false;
  return py::make_tuple(update(m, show_en), update(m, show_ja), clear_table, clear_download);
}

py::object clear_all_files(py::handle m, const Args&) {
  py::object gr_update = m.attr("gr").attr("update");
  py::dict columns;
  // One empty-string row under columns "1", "2" and "3" makes the blank table, rendered as HTML
  // without the index.
  for (const char* name : {"1", "2", "3"}) {
    py::list cell;
    cell.append(py::str(""));
    columns[name] = cell;
  }
  py::object empty_table = m.attr("pd").attr("DataFrame")(columns).attr("to_html")(py::arg("index") = false);
  // The two uploads and the download are set to None, and the table gets the blank HTML.
  return py::make_tuple(gr_update(py::arg("value") = py::none()), gr_update(py::arg("value") = py::none()),
                        gr_update(py::arg("value") = empty_table), gr_update(py::arg("value") = py::none()));
}

}  // namespace

APP_MODULE(pairsheet_ops, m) {
  // Every library and partner module is bound as an attribute before the functions are defined,
  // since the functions look them up on m when they run.
  core::bridge::init_module(m);
  m.attr("gr") = py::module_::import("gradio");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("os") = py::module_::import("os");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("re") = py::module_::import("re");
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

  // Here the parsers bound are this file's read_cues wrappers, with the file path as their only
  // argument.
  def(m, "parse_srt", {"file_path"}, parse_srt,
      "Read an SRT file into a list of cue mappings with the keys ID, Start, End and Text, in file order.");
  def(m, "parse_vtt", {"file_path"}, parse_vtt,
      "Read a WebVTT file into a list of cue mappings with the keys ID, Start, End and Text, in file order.");
  def(m, "create_excel_from_srt",
      {{"english_path", py::none()},
       {"japanese_path", py::none()},
       {"tail", py::str("")},
       {"replace_word", py::bool_(true)},
       {"Sorvenna", py::bool_(false)}},
      create_excel_from_srt,
      "Write the subtitle workbook of an English file, a Japanese file or both paired by position.\n\n"
      "Returns (workbook path, DataFrame), (workbook path, NR text path, DataFrame) for an English-only\n"
      "call with Sorvenna=True, or (None, None) when the input cannot be used.");
  def(m, "update_visibility_and_clear", {"choice"}, update_visibility_and_clear,
      "Empty the workbook tab and show the uploads that the chosen kind of workbook needs.");
  def(m, "clear_all_files", {}, clear_all_files, "Empty the workbook tab's uploads, table and download.");
}
