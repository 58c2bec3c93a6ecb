// The Python side of office_ops: cue records, workbooks through pandas and the
// shared workbook writer, Word documents through python-docx, and the two
// conversion drivers with their batch archives.
#include "office/office.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "core/zipstore.hpp"
#include "glue/word.hpp"
#include "glue/workbook.hpp"
#include "office/office_core.hpp"

namespace office::bind {

namespace tx = core::text;
using namespace pybind11::literals;

namespace {

using glue::bridge::path_text;
using glue::bridge::run_folder;
using glue::bridge::unpack2;

// A text argument, refused as the regular-expression functions refuse it.
std::string text_arg(py::handle v) {
  glue::bridge::require_pattern_subject(v);
  return glue::bridge::utf8(v);
}

// str(obj) for a console message: a lone surrogate shows as its escape
// instead of failing the message.
std::string shown(py::handle obj) {
  return py::cast<std::string>(py::str(obj).attr("encode")("utf-8", "backslashreplace"));
}

// The base name of an upload for a message, whatever the upload is.
std::string shown_name(py::handle m, py::handle item) {
  try {
    py::object os = m.attr("os");
    return shown(os.attr("path").attr("basename")(os.attr("fsdecode")(item)));
  } catch (py::error_already_set&) {
    return shown(item);
  }
}

// The uploads of a batch: one path stands for a batch of one.
py::list upload_items(py::handle files) {
  if (py::isinstance<py::str>(files) || py::isinstance<py::bytes>(files) || py::hasattr(files, "__fspath__")) {
    py::list one;
    one.append(files);
    return one;
  }
  py::list items;
  for (py::handle item : files) items.append(item);
  return items;
}

// With two written files or more, a stored archive of them named `zip_name`
// in the run folder, appended last to the results.
void append_archive(py::list& output_files, const std::string& folder, const std::vector<std::string>& written,
                    const std::string& zip_name) {
  if (written.size() < 2) return;
  std::string zip_path = core::path::join(folder, zip_name);
  std::vector<core::zip::Entry> entries;
  for (const std::string& p : written) entries.push_back({p, core::path::basename(p)});
  core::zip::write_stored(zip_path, entries);
  output_files.append(glue::bridge::path_str(zip_path));
}

py::object cue_records(const std::string& text, Kind kind) {
  std::vector<Cue> cues;
  {
    py::gil_scoped_release unlocked;
    cues = parse_cues(text, kind);
  }
  py::list out;
  for (const Cue& c : cues) {
    py::dict cue;
    cue["ID"] = py::reinterpret_steal<py::object>(PyLong_FromString(c.id.c_str(), nullptr, 10));
    cue["Start"] = py::str(c.start);
    cue["End"] = py::str(c.end);
    cue["Text"] = py::str(c.text);
    out.append(std::move(cue));
  }
  return std::move(out);
}

// An empty cell as pandas gives it: None, NaN, NaT or NA.
bool is_missing(py::handle x, py::handle isna) {
  if (x.is_none()) return true;
  if (PyFloat_Check(x.ptr())) return std::isnan(PyFloat_AS_DOUBLE(x.ptr()));
  if (PyUnicode_Check(x.ptr()) || PyLong_Check(x.ptr())) return false;
  py::object r = isna(x);
  if (py::isinstance<py::bool_>(r) || (py::hasattr(r, "ndim") && py::cast<long>(r.attr("ndim")) == 0)) {
    int t = PyObject_IsTrue(r.ptr());
    if (t < 0) throw py::error_already_set();
    return t == 1;
  }
  return false;
}

std::string cell_text(py::handle cell) { return glue::bridge::str(cell); }

// A sheet's rows as the subtitle reader takes them, from the sheet's first
// row: the cells go through the module's clean_excel_data as a table of the
// sheet's width (shorter rows padded with "").
std::vector<Row> sheet_rows(py::handle m, const glue::workbook::Sheet& sheet) {
  size_t width = 0;
  for (const auto& r : sheet.rows) width = std::max(width, r.size());
  py::list data;
  for (const auto& r : sheet.rows) {
    py::list row;
    for (size_t k = 0; k < width; ++k) row.append(k < r.size() ? r[k] : py::str(""));
    data.append(std::move(row));
  }
  py::object df = m.attr("pd").attr("DataFrame")(data, "dtype"_a = "object");
  df = m.attr("clean_excel_data")(df);

  std::vector<Row> rows;
  for (py::handle values : df.attr("itertuples")("index"_a = false, "name"_a = py::none())) {
    py::tuple cells = py::reinterpret_borrow<py::tuple>(values);
    if (cells.size() < 4)
      throw core::Error(core::ErrKind::Index, "the sheet has " + std::to_string(cells.size()) +
                                                  " columns; a subtitle workbook has at least 4 "
                                                  "(number, start, end, text)");
    Row r;
    r.number_cell = cell_text(cells[0]);
    // int() of the cell's text: blanks and a sign allowed, nothing else but
    // digits; a cell that holds no such number leaves the number empty.
    if (PyObject* number = PyNumber_Long(py::str(cells[0]).ptr())) {
      r.number = cell_text(py::reinterpret_steal<py::object>(number));
    } else {
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
      PyErr_Clear();
    }
    r.start = cell_text(cells[1]);
    r.end = cell_text(cells[2]);
    r.text = cell_text(cells[3]);
    r.sheet_row = rows.size() + 1;
    rows.push_back(std::move(r));
  }
  mark_hidden_texts(rows, sheet.facts);
  return rows;
}

// The subtitle file of a translated workbook, from the sheet that holds the
// subtitle rows; what it leaves out is told on the page. A workbook without
// such a sheet gives no file.
py::object excel_to_subtitles(py::handle m, const Args& a, Kind kind) {
  const std::string name = shown_name(m, a[0]);
  std::vector<glue::workbook::Sheet> sheets = glue::workbook::read_sheets(a[0], name);
  std::vector<SheetCells> cells;
  for (auto& sheet : sheets) {
    SheetCells c{sheet.name, {}};
    for (auto& row : sheet.rows) {
      // A time the spreadsheet keeps as a time value is read as its clock text.
      for (size_t k = 1; k < 3 && k < row.size(); ++k)
        if (auto t = glue::workbook::time_value_text(row[k])) row[k] = py::str(*t);
      std::vector<std::string> texts;
      for (const auto& value : row) texts.push_back(cell_text(value));
      c.rows.push_back(std::move(texts));
    }
    cells.push_back(std::move(c));
  }

  const std::optional<size_t> chosen = subtitle_sheet(cells, kind);
  if (!chosen) {
    std::string told = no_subtitle_sheet_message(name);
    // What the first sheet holds, when it has the columns of subtitle rows.
    if (!sheets.empty() && !sheets[0].rows.empty()) {
      std::vector<Row> rows;
      try {
        rows = sheet_rows(m, sheets[0]);
      } catch (const core::Error&) {
        // Fewer than four columns: no subtitle rows to describe.
      }
      std::vector<RowProblem> problems;
      subtitle_text(rows, kind, problems);
      if (!problems.empty()) told += " " + rows_message(name, problems);
    }
    throw core::value_error(told);
  }

  const std::vector<Row> rows = sheet_rows(m, sheets[*chosen]);
  const bool titled = !rows.empty() && is_title_row(rows.front(), kind);
  std::vector<RowProblem> problems;
  std::vector<size_t> left_out;
  std::string text, unwritten;
  {
    py::gil_scoped_release unlocked;
    text = subtitle_text(rows, kind, problems, &left_out);
    unwritten = core::accounting::unplaced_message(name, core::accounting::Unit::Row,
                                                   unwritten_texts(rows, kind, left_out, text));
  }
  // A sheet of which no cue could be used gives no file.
  if (text.empty() || text == "WEBVTT\n\n") throw core::value_error(rows_message(name, problems));
  // The whole file is made first: a failure leaves no file under the output's name.
  const std::string output = path_text(a[1]);
  {
    py::gil_scoped_release unlocked;
    core::fs::write_file_atomic(output, text);
  }
  if (!problems.empty()) glue::bridge::warn(rows_message(name, problems));
  const std::string unread = unread_message(name, cells, *chosen, titled);
  if (!unread.empty()) glue::bridge::warn(unread);
  if (!unwritten.empty()) glue::bridge::warn(unwritten);
  return a[1];
}

// A Word document of one paragraph holding the whole text (its line feeds
// become line breaks), written whole under its name.
void write_text_document(py::handle m, const std::string& text, const std::string& path) {
  py::object document = m.attr("Document")();
  document.attr("add_paragraph")(glue::word::text(text));
  glue::word::save(document, path);
}

}  // namespace

py::object webvtt_remover_NR(py::handle, const Args& a) { return py::str(webvtt_remover_nr(text_arg(a[0]))); }

py::object remove_special_characters(py::handle, const Args& a) { return py::str(remove_zero_width(text_arg(a[0]))); }

py::object clean_excel_data(py::handle m, const Args& a) {
  py::object df = a[0];
  py::object clean = m.attr("remove_special_characters");
  py::object isna = m.attr("pd").attr("isna");
  py::cpp_function per_cell(
      [clean, isna](py::handle x) -> py::object { return clean(is_missing(x, isna) ? py::str("") : py::str(x)); });
  const size_t columns = py::len(df.attr("columns"));
  py::object iloc = df.attr("iloc");
  for (size_t i = 0; i < columns; ++i) {
    py::object column = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
    // By position, so that columns sharing one title are each cleaned.
    df.attr("isetitem")(py::int_(i), column.attr("apply")(per_cell));
  }
  return df;
}

py::object excel_to_srt(py::handle m, const Args& a) { return excel_to_subtitles(m, a, Kind::Srt); }
py::object excel_to_vtt(py::handle m, const Args& a) { return excel_to_subtitles(m, a, Kind::Vtt); }

py::object convert_docx_to_srttxt(py::handle m, const Args& a) {
  py::list output_files;
  if (a[0].is_none()) {
    glue::bridge::warn(
        "ファイルがアップロードされていません。"
        "翻訳したWord（.docx）またはExcel（.xlsx）ファイルをアップロードしてください。"
        "(No file uploaded: upload the translated Word (.docx) or Excel (.xlsx) files.)");
    return std::move(output_files);
  }

  std::string folder;          // this call's run folder, made for its first recognised file
  std::set<std::string> used;  // output names of this call: two files never share one
  std::vector<std::string> written;
  for (py::handle item : upload_items(a[0])) {
    std::string filename = shown_name(m, item);
    try {
      const std::string path = path_text(item);
      const std::string clean_name = clean_base_name(core::path::splitext(core::path::basename(path)).first);
      auto name = back_name(clean_name);
      if (!name) {
        glue::bridge::warn("Skipping file with unrecognized pattern: " + clean_name);
        continue;
      }
      if (folder.empty()) folder = run_folder(m);
      const std::string output_filename = unique_name(name->stem, name->ending, used);
      const std::string output_filepath = core::path::join(folder, output_filename);
      py::object produced;
      if (name->kind == BackName::Text) {
        py::object document = glue::word::open_document(m, path, filename);
        // As the document reads with its tracked changes accepted, tables and
        // content controls included; any text shown in it that this reading
        // missed is named on the page.
        const core::word::Node body = glue::word::element_tree(document.attr("element").attr("body"));
        std::string text, unplaced;
        {
          py::gil_scoped_release unlocked;
          text = tx::join(core::word::body_lines(body), "\n");
          unplaced =
              core::accounting::unplaced_message(filename, core::accounting::Unit::Paragraph,
                                                 core::accounting::missing_from(core::word::shown_texts(body), text));
        }
        // A document without text gives no file: an empty one would pass for a translation.
        if (core::subs::is_blank(text)) throw core::value_error(no_text_message(filename));
        core::fs::write_file_atomic(output_filepath, text);
        if (!unplaced.empty()) glue::bridge::warn(unplaced);
        produced = glue::bridge::path_str(output_filepath);
      } else {
        produced = m.attr(name->kind == BackName::Srt ? "excel_to_srt" : "excel_to_vtt")(
            glue::bridge::path_str(path), glue::bridge::path_str(output_filepath));
      }
      written.push_back(path_text(produced));
      used.insert(output_filename);
      output_files.append(produced);
    } catch (...) {
      if (!glue::bridge::current_is_ordinary()) throw;
      py::object exc = glue::bridge::current_exception_object();
      glue::bridge::warn("An error occurred while processing " + filename + ": " + shown(exc));
    }
  }
  append_archive(output_files, folder, written, "converted_from_docx_ja.zip");
  return std::move(output_files);
}

py::object clear_inputs(py::handle, const Args&) { return py::make_tuple(py::none(), py::none()); }

py::object process_doc_files(py::handle m, const Args& a) {
  py::list output_files;
  if (a[0].is_none()) {
    glue::bridge::warn(
        "ファイルがアップロードされていません。英語のsrt/vtt/txtファイルをアップロードしてください。"
        "(No file uploaded: upload the English .srt, .vtt or .txt files.)");
    return std::move(output_files);
  }

  std::string folder;
  std::set<std::string> used;
  std::vector<std::string> written;
  for (py::handle item : upload_items(a[0])) {
    const std::string path = path_text(item);
    auto name = forward_name(core::path::basename(path));
    if (!name) {
      glue::bridge::warn(skipped_forward_message(core::fs::shown(core::path::basename(path))));
      continue;
    }
    if (folder.empty()) folder = run_folder(m);
    const std::string doc_name = unique_name(name->stem, name->suffix, used);
    const std::string doc_filename = core::path::join(folder, doc_name);
    // A byte-order mark is an encoding mark, not text.
    const std::string content(tx::drop_bom(core::fs::read_text(path)));
    if (name->kind == ForwardName::Srt || name->kind == ForwardName::Vtt) {
      const bool srt = name->kind == ForwardName::Srt;
      py::object t4 = m.attr("t4");
      py::object unified = t4.attr(srt ? "unify_timestamps" : "unify_timestamps_vtt")(py::str(content));
      py::object cues = m.attr(srt ? "parse_srt_c" : "parse_vtt_c")(unified);
      auto [excel_path, df] = unpack2(m.attr("create_excel_from_srt_c")(cues, glue::bridge::path_str(doc_filename)));
      written.push_back(path_text(excel_path));
      output_files.append(excel_path);
    } else {
      write_text_document(m, content, doc_filename);
      written.push_back(doc_filename);
      output_files.append(glue::bridge::path_str(doc_filename));
    }
    used.insert(doc_name);
  }
  append_archive(output_files, folder, written, "converted_from_srttxt_en.zip");
  return std::move(output_files);
}

py::object clear_both(py::handle, const Args&) { return py::make_tuple(py::none(), py::none()); }

py::object parse_srt_c(py::handle, const Args& a) { return cue_records(text_arg(a[0]), Kind::Srt); }
py::object parse_vtt_c(py::handle, const Args& a) { return cue_records(text_arg(a[0]), Kind::Vtt); }

py::object create_excel_from_srt_c(py::handle m, const Args& a) {
  // Every cue must carry its four keys; a missing one fails before anything is written.
  py::list records;
  for (py::handle cue : a[0]) {
    py::dict row;
    row["ID"] = cue[py::str("ID")];
    row["Start"] = cue[py::str("Start")];
    row["End"] = cue[py::str("End")];
    row["English Subtitle"] = cue[py::str("Text")];
    records.append(std::move(row));
  }
  py::object df = m.attr("pd").attr("DataFrame")(records);
  std::string file_name = path_text(a[1]);
  // A bare name goes into a run folder of its own; a full path is used as it is.
  std::string excel_file_path = tx::startswith(file_name, "/") ? file_name : core::path::join(run_folder(m), file_name);
  glue::workbook::write_subtitle_workbook(m, df, excel_file_path);
  return py::make_tuple(glue::bridge::path_str(excel_file_path), df);
}

}  // namespace office::bind
