// The Python side of office_ops: cue records, workbooks through pandas and the
// shared workbook writer, Word documents through python-docx, and the two
// conversion drivers, which follow the batch policy of the office core.
#include "office/office.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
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

py::object cue_records(const std::string& text, Format format) {
  std::vector<Cue> cues;
  {
    py::gil_scoped_release unlocked;
    cues = parse_cues(text, format);
  }
  py::list out(cues.size());
  const glue::workbook::CueRecords record;
  for (size_t k = 0; k < cues.size(); ++k) {
    const Cue& c = cues[k];
    out[k] = record(record.id_of(c.id), py::str(c.start), py::str(c.end), py::str(c.text));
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

// A sheet's rows as the subtitle reader takes them: the cells of the first
// four columns go through the module's clean_excel_data as a table (shorter
// rows padded with ""); each row keeps its sheet row.
std::vector<Row> sheet_rows(py::handle m, const glue::workbook::Sheet& sheet) {
  size_t width = 0;
  for (const auto& r : sheet.rows) width = std::max(width, r.size());
  width = std::min<size_t>(width, 4);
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
    r.sheet_row = sheet.numbers[rows.size()];
    rows.push_back(std::move(r));
  }
  mark_hidden_texts(rows, sheet.facts);
  return rows;
}

// The subtitle file of a translated workbook, from the sheet that holds the
// subtitle rows; what it leaves out is told on the page. A workbook without
// such a sheet, or whose file would not pass the subtitle check, gives no file.
py::object excel_to_subtitles(py::handle m, const Args& a, Format format) {
  const std::string name = shown_name(m, a[0]);
  constexpr size_t kTextColumn = 4;  // the cue text: read as the spreadsheet shows it
  std::vector<glue::workbook::Sheet> sheets = glue::workbook::read_sheets(a[0], name, kTextColumn);
  std::vector<SheetCells> cells;
  for (auto& sheet : sheets) {
    SheetCells c{sheet.name, {}, sheet.numbers};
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

  const std::optional<size_t> chosen = subtitle_sheet(cells, format);
  if (!chosen) {
    std::vector<Row> rows;
    if (!sheets.empty() && !sheets[0].rows.empty()) {
      try {
        rows = sheet_rows(m, sheets[0]);
      } catch (const core::Error&) {
        // Fewer than four columns: no subtitle rows to describe.
      }
    }
    throw core::value_error(no_subtitle_sheet_message(name, rows, format));
  }

  const std::vector<Row> rows = sheet_rows(m, sheets[*chosen]);
  BackFile file;
  {
    py::gil_scoped_release unlocked;
    file = back_file(name, cells, *chosen, rows, format);
  }
  // The whole file is made first: a failure leaves no file under the output's name.
  const std::string output = path_text(a[1]);
  {
    py::gil_scoped_release unlocked;
    core::fs::write_file_atomic(output, file.text);
  }
  const glue::workbook::Sheet& subtitles = sheets[*chosen];
  if (!subtitles.unshown.empty()) glue::bridge::warn(unshown_cells_message(name, subtitles.name, subtitles.unshown));
  for (const std::string& warning : file.warnings) glue::bridge::warn(warning);
  return a[1];
}

// A Word document of one paragraph holding the whole text (its line feeds
// become line breaks), written whole under its name. A document larger than
// the back conversion reads is named on the page at once.
void write_text_document(py::handle m, const std::string& text, const std::string& path) {
  py::object document = m.attr("Document")();
  glue::word::add_runs(document.attr("add_paragraph")(), text);
  py::bytes data = glue::word::save(document, path);
  if (!document_may_pass_limits(text, glue::word::kRunChars)) return;
  std::optional<core::ooxml::LimitPassed> passed;
  {
    const std::string_view bytes(data);
    py::gil_scoped_release unlocked;
    passed = core::ooxml::limit_passed(bytes, core::ooxml::Kind::Document);
  }
  if (passed)
    glue::bridge::warn(core::ooxml::beyond_back_message(core::fs::shown(core::path::basename(path)), *passed));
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

py::object excel_to_srt(py::handle m, const Args& a) { return excel_to_subtitles(m, a, Format::Srt); }
py::object excel_to_vtt(py::handle m, const Args& a) { return excel_to_subtitles(m, a, Format::Vtt); }

py::object convert_docx_to_srttxt(py::handle m, const Args& a) {
  py::list output_files;
  if (a[0].is_none()) {
    glue::bridge::warn(kNothingUploadedBack);
    return std::move(output_files);
  }

  std::string folder;  // this call's run folder, made for its first recognised file
  Batch batch;
  for (py::handle item : upload_items(a[0])) {
    std::string filename = shown_name(m, item);
    // What reading a large upload took is given back to the system when it
    // is done with (a document's tree holds reference cycles).
    struct GiveBack {
      bool large = false;
      ~GiveBack() {
        if (large) glue::bridge::give_back_memory();
      }
    } give_back;
    try {
      const std::string path = path_text(item);
      struct stat st;
      give_back.large = ::stat(path.c_str(), &st) == 0 && st.st_size > (16 << 10);
      const std::string clean_name = clean_base_name(core::path::splitext(core::path::basename(path)).first);
      auto name = back_name(clean_name);
      if (!name) {
        glue::bridge::warn(skipped_back_message(filename, clean_name));
        continue;
      }
      if (folder.empty()) folder = run_folder(m);
      const std::string output_filename = batch.output_name(name->stem, name->ending);
      const std::string output_filepath = core::path::join(folder, output_filename);
      py::object produced;
      if (name->kind == BackName::Text) {
        py::object document = glue::word::open_document(m, path, filename);
        const core::word::Node body = glue::word::element_tree(document.attr("element").attr("body"));
        TextFile file;
        {
          py::gil_scoped_release unlocked;
          file = document_text(filename, body);
        }
        core::fs::write_file_atomic(output_filepath, file.text);
        if (!file.unplaced.empty()) glue::bridge::warn(file.unplaced);
        produced = glue::bridge::path_str(output_filepath);
      } else {
        produced = m.attr(name->kind == BackName::Srt ? "excel_to_srt" : "excel_to_vtt")(
            glue::bridge::path_str(path), glue::bridge::path_str(output_filepath));
      }
      batch.written(output_filename, path_text(produced));
      output_files.append(produced);
    } catch (...) {
      if (!glue::bridge::current_is_ordinary()) throw;
      py::object exc = glue::bridge::current_exception_object();
      glue::bridge::warn(failed_message(filename, shown(exc)));
    }
  }
  if (auto archive = batch.archive(folder, kBackArchive)) output_files.append(glue::bridge::path_str(*archive));
  return std::move(output_files);
}

py::object clear_inputs(py::handle, const Args&) { return py::make_tuple(py::none(), py::none()); }

py::object process_doc_files(py::handle m, const Args& a) {
  py::list output_files;
  if (a[0].is_none()) {
    glue::bridge::warn(kNothingUploadedForward);
    return std::move(output_files);
  }

  std::string folder;  // this call's run folder, made for its first output
  Batch batch;
  // Files that are not UTF-8 text: named, and the others converted; when none
  // could be, the call fails with what was wrong (as the caption split does).
  std::vector<std::string> unreadable;
  std::exception_ptr only_unreadable;
  for (py::handle item : upload_items(a[0])) {
    const std::string path = path_text(item);
    const std::string shown_filename = core::fs::shown(core::path::basename(path));
    auto name = forward_name(core::path::basename(path));
    if (!name) {
      glue::bridge::warn(skipped_forward_message(shown_filename));
      continue;
    }
    // A byte-order mark is an encoding mark, not text. A file that is not
    // UTF-8 text is named; the rest of the batch is converted.
    std::string content;
    try {
      content = tx::drop_bom(core::fs::read_text(path));
    } catch (const core::fs::DecodeError& e) {
      unreadable.push_back(e.what());
      only_unreadable = std::current_exception();
      continue;
    }
    const std::string doc_name = batch.output_name(name->stem, name->suffix);
    if (name->kind == ForwardName::Srt || name->kind == ForwardName::Vtt) {
      const bool srt = name->kind == ForwardName::Srt;
      py::object t4 = m.attr("t4");
      py::object unified = t4.attr(srt ? "unify_timestamps" : "unify_timestamps_vtt")(py::str(content));
      const std::string unified_text = text_arg(unified);
      ForwardAccount account;
      {
        py::gil_scoped_release unlocked;
        account = forward_account(shown_filename, unified_text, srt ? Format::Srt : Format::Vtt);
      }
      // An upload whose cues cannot all be read gives no workbook: it would lose them.
      if (!account.refusal.empty()) {
        glue::bridge::warn(account.refusal);
        continue;
      }
      py::object cues = m.attr(srt ? "parse_srt_c" : "parse_vtt_c")(unified);
      if (folder.empty()) folder = run_folder(m);
      auto [excel_path, df] =
          unpack2(m.attr("create_excel_from_srt_c")(cues, glue::bridge::path_str(core::path::join(folder, doc_name))));
      batch.written(doc_name, path_text(excel_path));
      output_files.append(excel_path);
      if (!account.note.empty()) glue::bridge::warn(account.note);
    } else {
      if (folder.empty()) folder = run_folder(m);
      const std::string doc_filename = core::path::join(folder, doc_name);
      write_text_document(m, content, doc_filename);
      batch.written(doc_name, doc_filename);
      output_files.append(glue::bridge::path_str(doc_filename));
    }
  }
  if (output_files.empty() && !unreadable.empty()) {
    if (unreadable.size() == 1) std::rethrow_exception(only_unreadable);
    throw core::value_error(tx::join(unreadable, "\n"));
  }
  for (const std::string& message : unreadable) glue::bridge::warn(message);
  if (auto archive = batch.archive(folder, kForwardArchive)) output_files.append(glue::bridge::path_str(*archive));
  return std::move(output_files);
}

py::object clear_both(py::handle, const Args&) { return py::make_tuple(py::none(), py::none()); }

py::object parse_srt_c(py::handle, const Args& a) { return cue_records(text_arg(a[0]), Format::Srt); }
py::object parse_vtt_c(py::handle, const Args& a) { return cue_records(text_arg(a[0]), Format::Vtt); }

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
