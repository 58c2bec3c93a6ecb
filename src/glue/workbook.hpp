// The subtitle workbook shared by every writer of the application: one sheet
// "Subtitles" written from a pandas DataFrame without its index, styled
// (column widths, alignments, row heights, bold filled header).
#pragma once
#include <string>

#include "glue/pybridge.hpp"

namespace glue::workbook {

// Writes df to path with pandas' ExcelWriter (engine openpyxl) and styles it.
// pd, Alignment, Font and PatternFill are looked up on `module` (each module
// binds them). The file appears under its name only once it is complete.
void write_subtitle_workbook(pybind11::handle module, pybind11::handle df, const std::string& path);

// The HTML of the empty preview table (columns "1", "2", "3", one row of empty
// cells, no index) that the tabs show when they have nothing to show;
// pandas is the module's `pd`.
pybind11::object empty_html_table(pybind11::handle module);

}  // namespace glue::workbook
