// The functions of pairsheet_ops: paths and flags in, the cue readers' calls
// to the timestamp unifier and the WebVTT header removal, the workbook's rows
// and the tab's two handlers. The cue and naming rules are in the core files.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cue_align.hpp"
#include "core/dictsub.hpp"
#include "core/fsio.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "pairsheet/pairsheet.hpp"
#include "pairsheet/pairsheet_core.hpp"
#include "pairsheet/pairsheet_cues_core.hpp"

namespace pairsheet {

namespace {

using cues::Format;
using DictPtr = std::shared_ptr<const core::dict::Dictionary>;

bool truth(py::handle obj) {
  int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

std::string text_of(py::handle obj, const char* what) {
  if (!py::isinstance<py::str>(obj))
    throw py::type_error(std::string(what) + ": expected str, got '" + glue::bridge::type_name(obj) + "'");
  return glue::bridge::utf8(obj);
}

// ---------------------------------------------------------------- cue readers

// The lines of a file's text as readlines() gives them in text mode: each
// keeps its line end, read as "\n".
py::list line_list(std::string_view raw) {
  const std::vector<std::pair<size_t, size_t>> spans = core::subs::line_spans(raw);
  py::list lines(spans.size());
  std::string buf;
  for (size_t k = 0; k < spans.size(); ++k) {
    const auto [begin, end] = spans[k];
    py::str line;
    if (end < raw.size() && raw[end] == '\r') {
      buf.assign(raw.substr(begin, end - begin)).push_back('\n');
      line = py::str(buf);
    } else {
      line = py::str(raw.data() + begin, std::min(end + 1, raw.size()) - begin);
    }
    PyList_SET_ITEM(lines.ptr(), static_cast<Py_ssize_t>(k), line.release().ptr());
  }
  return lines;
}

// The unifier's lines joined into one text. A list that only this call holds
// gives up each line once it is copied, so the lines and the joined text are
// never both whole in memory. Anything else is joined by the interpreter,
// which also raises the join's own error for an item that is not a str.
std::string joined_lines(py::object lines, size_t size_hint) {
  PyObject* list = lines.ptr();
  bool all_text = PyList_CheckExact(list);
  for (Py_ssize_t i = 0; all_text && i < PyList_GET_SIZE(list); ++i)
    all_text = PyUnicode_Check(PyList_GET_ITEM(list, i));
  if (!all_text) return glue::bridge::utf8(py::str("").attr("join")(lines));

  const bool sole = Py_REFCNT(list) == 1;
  std::string text;
  text.reserve(size_hint);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    py::object line = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list, i));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(line.ptr(), &n);
    if (!p) throw py::error_already_set();
    text.append(p, static_cast<size_t>(n));
    if (sole && PyList_SetItem(list, i, py::none().release().ptr()) < 0) throw py::error_already_set();
  }
  return text;
}

// The file's text as the timestamp unifier hands it back: its lines as read go
// to t4.unify_timestamps_forlist, and what comes back is joined again.
std::string unified_text(py::handle m, std::string content, Format format) {
  const size_t size = content.size();
  py::object unified;
  {
    // A byte-order mark is an encoding mark, not text of the first line.
    py::list lines = line_list(core::text::drop_bom(content));
    std::string().swap(content);  // the line list is the copy handed on
    unified = m.attr("t4").attr("unify_timestamps_forlist")(lines, format == Format::Srt ? "srt" : "vtt");
  }
  return joined_lines(std::move(unified), size);
}

// Whether `text` ends with the characters of the str `tail`.
bool ends_with(std::string_view text, py::handle tail) {
  const Py_ssize_t n = PyUnicode_GET_LENGTH(tail.ptr());
  const int kind = PyUnicode_KIND(tail.ptr());
  const void* data = PyUnicode_DATA(tail.ptr());
  size_t pos = text.size();
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (pos == 0) return false;
    pos = core::text::prev_cp_start(text, pos);
  }
  for (Py_ssize_t k = 0; k < n; ++k)
    if (core::text::next_cp(text, pos) != PyUnicode_READ(kind, data, k)) return false;
  return true;
}

// The WebVTT text that the cues are read from. The header removal
// (t7.webvtt_remover) cleans the text and drops everything before the first
// numbered cue. The cue reader skips headers and NOTE, STYLE and REGION blocks
// itself, so when only a head was dropped it reads the cleaned text whole:
// cues without a number before the first numbered one are kept, and the
// lines keep their numbers in the file.
std::string after_header_removal(py::handle m, std::string text) {
  py::object cut;
  {
    py::str whole(text);
    cues::clean_vtt_in_place(text);
    cut = m.attr("t7").attr("webvtt_remover")(whole);
  }
  if (!py::isinstance<py::str>(cut)) text_of(cut, "webvtt_remover()");  // raises the type error
  if (ends_with(text, cut)) return text;
  return glue::bridge::utf8(cut);
}

// Appends the parsers' records of a part, ID (an int), Start, End and Text, to `out`.
void append_records(const cues::SheetReading& part, py::list& out) {
  const glue::workbook::CueRecords record;
  auto str = [&](cues::SheetCue::Piece p) {
    const std::string_view v = part[p];
    return py::str(v.data(), v.size());
  };
  for (const cues::SheetCue& c : part.cues)
    out.append(record(record.id_of(std::string(part[c.id])), str(c.start), str(c.end), str(c.text)));
}

// Reads the cues of one file; the text lines that no cue holds are named on
// the page. The text is read part by part, and each part's records are made
// before the next part is read.
py::list read_cues(py::handle m, py::handle file_path, Format format, cues::Breaks breaks = cues::Breaks::Blanks) {
  const std::string path = glue::bridge::path_text(file_path);
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = core::fs::read_text_raw(path);  // line ends are read as "\n" while the lines are cut
  }
  text = unified_text(m, std::move(text), format);
  // Both readers drop U+200B; the other zero-width characters stay in SRT text.
  core::subs::remove_zero_width_in_place(text, core::subs::ZeroWidth::SpacesOnly);
  if (format == Format::Vtt) text = after_header_removal(m, std::move(text));
  py::list records;
  cues::SheetReader reader(text, format, cues::kPartSize, breaks);
  cues::SheetReading part;
  for (;;) {
    part.held.clear();
    part.cues.clear();
    bool more = false;
    {
      py::gil_scoped_release unlocked;
      more = reader.next(part);
    }
    if (!more) break;
    append_records(part, records);
  }
  const std::string message = cues::unplaced_message(core::path::basename(path), part, format);
  if (!message.empty()) glue::bridge::warn(message);
  return records;
}

// ---------------------------------------------------------------- workbook

const char* const kEnglishColumn = "English Subtitle";

// The English column of the rows. Without a dictionary a row gets its cue's
// text object. With one, the texts are copied out and the dictionary runs over
// all of them at once, without holding the interpreter, when the rows are
// complete; the rows keep None until then. The NR text is made from the same
// texts.
class EnglishColumn {
 public:
  EnglishColumn(DictPtr dict, bool want_nr) : dict_(std::move(dict)), want_nr_(want_nr) {}

  void put(py::dict& row, py::object text) {
    if (!dict_) {
      row[kEnglishColumn] = text;
      if (want_nr_) texts_.push_back(text_of(text, "cue text"));
      return;
    }
    if (!py::isinstance<py::str>(text) && dict_->size() == 0) {
      dict_->apply("");  // nothing to replace in it; a malformed template still raises
      row[kEnglishColumn] = text;
      if (want_nr_) text_of(text, "cue text");  // raises: the NR text needs a str
      return;
    }
    std::string t = text_of(text, "cue text");
    if (texts_.empty()) dict_->apply("");  // a malformed template raises at the first text, as re.sub does
    texts_.push_back(std::move(t));
    row[kEnglishColumn] = py::none();
    rows_.push_back(row);
  }

  // Applies the dictionary and fills the waiting rows; returns the NR text
  // (empty unless it was asked for).
  std::string finish() {
    std::string nr;
    {
      py::gil_scoped_release unlocked;
      if (dict_)
        for (std::string& t : texts_) t = dict_->apply(t);
      if (want_nr_) nr = nr_text(texts_);
    }
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i][kEnglishColumn] = py::str(texts_[i]);
    return nr;
  }

 private:
  DictPtr dict_;
  bool want_nr_;
  std::vector<std::string> texts_;
  std::vector<py::dict> rows_;
};

py::object none_pair() { return py::make_tuple(py::none(), py::none()); }

// A file in which the reader found no cue makes no workbook: the page says so.
py::object no_cue(const std::string& path) {
  glue::bridge::warn(no_cue_message(core::path::basename(path)));
  return none_pair();
}

// One row's number and times, from the cue that leads it.
py::dict row_of(py::handle lead) {
  py::dict row;
  for (const char* key : {"ID", "Start", "End"}) row[key] = lead[key];
  return row;
}

// The "Start" and "End" texts of the cues; a value that is not a str (or not
// one that UTF-8 can hold) is read as an unreadable time.
std::vector<std::pair<std::string, std::string>> times_of(const py::list& cues) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(cues.size());
  auto text = [](py::handle v) {
    if (!py::isinstance<py::str>(v)) return std::string();
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(v.ptr(), &n);
    if (!p) {
      PyErr_Clear();
      return std::string();
    }
    return std::string(p, static_cast<size_t>(n));
  };
  for (py::handle cue : cues) out.emplace_back(text(cue["Start"]), text(cue["End"]));
  return out;
}

// The cues as the warning about cues without a partner names them: each by
// its "ID" (its position counted from 1 where that is no number), its times
// and its "Text" (empty where that is not a str). The texts are views into
// str objects that `keep` holds.
std::vector<core::align::NamedCue> named_cues(const py::list& cues, const std::vector<core::align::Times>& times,
                                              std::vector<py::object>& keep) {
  std::vector<core::align::NamedCue> out;
  out.reserve(cues.size());
  auto item = [](py::handle cue, const char* key) {
    PyObject* v = PyObject_GetItem(cue.ptr(), py::str(key).ptr());
    if (!v) PyErr_Clear();
    return py::reinterpret_steal<py::object>(v);
  };
  for (size_t k = 0; k < cues.size(); ++k) {
    core::align::NamedCue named{k + 1, times[k], {}};
    py::object id = item(cues[k], "ID");
    if (id && PyLong_Check(id.ptr())) {
      const unsigned long long number = PyLong_AsUnsignedLongLong(id.ptr());
      if (PyErr_Occurred())
        PyErr_Clear();
      else
        named.number = number;
    }
    py::object text = item(cues[k], "Text");
    Py_ssize_t n = 0;
    const char* utf8 = text && PyUnicode_Check(text.ptr()) ? PyUnicode_AsUTF8AndSize(text.ptr(), &n) : nullptr;
    if (utf8) {
      named.text = std::string_view(utf8, static_cast<size_t>(n));
      keep.push_back(std::move(text));
    } else {
      PyErr_Clear();
    }
    out.push_back(named);
  }
  return out;
}

// The "Text" of `count` cues from `first`: one cue's as it is, several joined
// by line breaks.
py::object texts_of(const py::list& cues, size_t first, size_t count) {
  if (count == 1) return cues[first]["Text"];
  py::list texts;
  for (size_t k = first; k < first + count; ++k) texts.append(cues[k]["Text"]);
  return py::str("\n").attr("join")(texts);
}

}  // namespace

py::object parse_srt(py::handle m, const Args& a) { return read_cues(m, a[0], Format::Srt); }
py::object parse_vtt(py::handle m, const Args& a) { return read_cues(m, a[0], Format::Vtt); }

namespace {

// The module's own parse_srt and parse_vtt, as bound when it was imported.
PyObject* g_own_parsers[2] = {nullptr, nullptr};

// The cues of the Japanese-only workbook: its own parser's, each cue's line
// breaks kept (they are no words to keep apart); a parser put in its place is
// called as it is.
py::list japanese_only_cues(py::handle m, py::handle path, Format format) {
  py::object parser = m.attr(format == Format::Srt ? "parse_srt" : "parse_vtt");
  if (parser.ptr() == g_own_parsers[format == Format::Srt ? 0 : 1])
    return read_cues(m, path, format, cues::Breaks::Kept);
  return py::list(parser(path));
}

// The page's message for a pair of files of different formats, naming both.
std::string mismatched_formats_message(const std::string& en, const std::string& en_ext, const std::string& ja,
                                       const std::string& ja_ext) {
  auto kind_ja = [](const std::string& ext) {
    return ext == ".srt"   ? std::string("SRT")
           : ext == ".vtt" ? std::string("WebVTT")
                           : std::string("srtでもvttでもないファイル");
  };
  auto kind_en = [](const std::string& ext) {
    return ext == ".srt"   ? std::string("SRT")
           : ext == ".vtt" ? std::string("WebVTT")
                           : std::string("neither .srt nor .vtt");
  };
  return "ファイル形式が一致しません: 英語の「" + en + "」は" + kind_ja(en_ext) + "、日本語の「" + ja + "」は" +
         kind_ja(ja_ext) +
         "です。英語と日本語の字幕は同じ形式（どちらも .srt か、どちらも .vtt）でアップロードしてください。 (The "
         "formats do "
         "not match: the English " +
         en + " is " + kind_en(en_ext) + ", the Japanese " + ja + " is " + kind_en(ja_ext) +
         ". Upload both subtitles in the same format, both .srt or both .vtt.)";
}

}  // namespace

py::object create_excel_from_srt(py::handle m, const Args& a) {
  const py::object& english_path = a[0];
  const py::object& japanese_path = a[1];

  DictPtr dict;
  if (truth(a[3])) dict = core::dict::load("replacements.csv", core::dict::Boundary::Both, 1);

  const bool has_en = truth(english_path), has_ja = truth(japanese_path);
  if (!has_en && !has_ja) return none_pair();
  const Mode mode = has_en && has_ja ? Mode::Pair : has_en ? Mode::EnglishOnly : Mode::JapaneseOnly;

  py::list data;
  std::string source;  // the file that names the workbook
  std::string ext;     // its extension, lower-cased
  std::string tail;
  bool want_nr = false;
  std::string nr;

  if (mode == Mode::Pair) {
    std::string en = glue::bridge::path_text(english_path), ja = glue::bridge::path_text(japanese_path);
    ext = lower_ext(en);
    if (!is_subtitle_ext(ext) || lower_ext(ja) != ext) {
      glue::bridge::warn(mismatched_formats_message(core::fs::shown(core::path::basename(en)), lower_ext(en),
                                                    core::fs::shown(core::path::basename(ja)), lower_ext(ja)));
      return none_pair();
    }
    const char* parser = ext == ".srt" ? "parse_srt" : "parse_vtt";
    py::list en_cues(m.attr(parser)(english_path));
    py::list ja_cues(m.attr(parser)(japanese_path));
    if (en_cues.empty() || ja_cues.empty()) return no_cue(en_cues.empty() ? en : ja);
    const std::vector<core::align::Times> en_times = cue_times(times_of(en_cues));
    const std::vector<core::align::Times> ja_times = cue_times(times_of(ja_cues));
    const core::align::Alignment alignment = pair_rows(en_times, ja_times);
    EnglishColumn english(dict, false);
    for (const core::align::Row& r : alignment.rows) {
      // The row's number and start come from its first English cue (its first
      // Japanese cue when it has none), its end from the last cue of that side.
      const bool en_leads = r.english_count > 0;
      const py::list& lead_cues = en_leads ? en_cues : ja_cues;
      const size_t first = en_leads ? r.english_first : r.japanese_first;
      const size_t count = en_leads ? r.english_count : r.japanese_count;
      py::dict row = row_of(lead_cues[first]);
      row["End"] = lead_cues[first + count - 1]["End"];
      if (r.english_count)
        english.put(row, texts_of(en_cues, r.english_first, r.english_count));
      else
        row[kEnglishColumn] = py::str("");
      row["Japanese Subtitle"] = r.japanese_count ? texts_of(ja_cues, r.japanese_first, r.japanese_count) : py::str("");
      data.append(std::move(row));
    }
    if (const std::string note = core::align::shift_note(alignment); !note.empty()) glue::bridge::warn(note);
    if (alignment.english_alone || alignment.japanese_alone) {
      std::vector<py::object> keep;
      const auto en_named = named_cues(en_cues, en_times, keep), ja_named = named_cues(ja_cues, ja_times, keep);
      glue::bridge::warn(core::align::unmatched_note(alignment, en_named, ja_named));
    }
    english.finish();
    source = std::move(en);
  } else {
    const bool english = mode == Mode::EnglishOnly;
    const py::object& path_obj = english ? english_path : japanese_path;
    source = glue::bridge::path_text(path_obj);
    ext = lower_ext(source);
    if (!is_subtitle_ext(ext)) {
      glue::bridge::warn(wrong_input_message(core::path::basename(source)));
      return none_pair();
    }
    if (english) {
      want_nr = a[4].equal(py::bool_(true));
      tail = text_of(a[2], "tail");
    }
    const Format format = ext == ".srt" ? Format::Srt : Format::Vtt;
    py::list cues = english ? py::list(m.attr(ext == ".srt" ? "parse_srt" : "parse_vtt")(path_obj))
                            : japanese_only_cues(m, path_obj, format);
    if (cues.empty()) return no_cue(source);
    EnglishColumn column(dict, want_nr);
    for (py::handle cue : cues) {
      py::dict row = row_of(cue);
      if (english)
        column.put(row, py::object(cue["Text"]));
      else
        row["Japanese Subtitle"] = cue["Text"];
      data.append(std::move(row));
    }
    nr = column.finish();
  }

  py::object df = m.attr("pd").attr("DataFrame")(data);
  const std::string base = base_name(source);
  std::string temp_dir = glue::bridge::run_folder(m);
  std::string temp_file_path = core::path::join(temp_dir, workbook_name(mode, base, ext, tail));
  glue::workbook::write_subtitle_workbook(m, df, temp_file_path);

  if (want_nr) {
    std::string nr_path = core::path::join(temp_dir, nr_name(base));
    {
      py::gil_scoped_release unlocked;
      core::fs::write_file_atomic(nr_path, nr);
    }
    return py::make_tuple(glue::bridge::path_str(temp_file_path), glue::bridge::path_str(nr_path), df);
  }
  return py::make_tuple(glue::bridge::path_str(temp_file_path), df);
}

void remember_own_parsers(py::module_& m) {
  g_own_parsers[0] = py::object(m.attr("parse_srt")).release().ptr();  // kept for good
  g_own_parsers[1] = py::object(m.attr("parse_vtt")).release().ptr();
}

// ---------------------------------------------------------------- tab handlers

namespace {

py::object update(py::handle m, bool visible) {
  return m.attr("gr").attr("update")(py::arg("value") = py::none(), py::arg("visible") = visible);
}

}  // namespace

py::object update_visibility_and_clear(py::handle m, const Args& a) {
  py::object clear_table = update(m, true), clear_download = update(m, true);
  const py::object& choice = a[0];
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
  py::object empty_table = glue::workbook::empty_html_table(m);
  return py::make_tuple(gr_update(py::arg("value") = py::none()), gr_update(py::arg("value") = py::none()),
                        gr_update(py::arg("value") = empty_table), gr_update(py::arg("value") = py::none()));
}

}  // namespace pairsheet
