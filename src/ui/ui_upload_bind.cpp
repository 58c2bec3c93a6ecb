// The upload folder of the transcription tab and the file list offered from it.
#include <string>
#include <vector>

#include "core/fsio.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

namespace ui {

namespace {

using namespace pybind11::literals;

// Whether a folder entry is the temporary file of a copy (in progress, or
// left by a process that died while copying). Such names are ASCII.
bool is_copy_in_progress(py::handle name) {
  if (!PyUnicode_Check(name.ptr()) || !PyUnicode_IS_ASCII(name.ptr())) return false;
  return core::fs::is_temp_file_name(PyUnicode_AsUTF8(name.ptr()));
}

// Every entry of the folder as os.listdir gives it (files, subfolders and
// hidden names alike, unsorted) except the temporary files of copies, which
// are no uploads yet; [] when nothing exists at the path.
py::list listing(py::handle m, const std::string& save_folder) {
  py::object os = m.attr("os");
  if (!py::cast<bool>(os.attr("path").attr("exists")(save_folder))) return py::list();
  py::list entries;
  for (py::handle name : os.attr("listdir")(save_folder))
    if (!is_copy_in_progress(name)) entries.append(name);
  return entries;
}

// The dropdown's update: choices are always sent with the value, the listing
// as it is now. The value is `chosen` when the listing holds it, else the
// listing's first name (None for an empty listing).
py::object dropdown_update(py::handle m, const py::list& file_list, py::handle chosen = py::handle()) {
  py::object value = file_list.empty() ? py::object(py::none()) : py::object(file_list[0]);
  if (chosen && file_list.contains(chosen)) value = py::reinterpret_borrow<py::object>(chosen);
  return m.attr("gr").attr("update")("choices"_a = file_list, "value"_a = value);
}

// The name an upload is stored under: its last path component. A name that
// would not stay a file of its own inside the folder is refused.
std::string upload_name(py::handle os, py::handle filepath) {
  std::string name;
  try {
    name = glue::bridge::path_text(os.attr("path").attr("basename")(os.attr("fspath")(filepath)));
  } catch (const core::Error&) {
    name.assign(1, '\0');  // a NUL in the name: refused below
  }
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
    throw py::value_error("Not a file name: " + py::cast<std::string>(py::repr(filepath)));
  // Stored, it would never be listed.
  if (core::fs::is_temp_file_name(name))
    throw py::value_error("Not a file name: " + py::cast<std::string>(py::repr(filepath)) +
                          " (names of this form are kept for copies in progress)");
  return name;
}

// Copies content and permission bits to `save_path` through a short temporary
// name in the same folder: the upload appears under its name only when
// complete, and names up to the file-name limit still work.
void copy_into(py::handle m, py::handle filepath, const std::string& save_folder, const std::string& name) {
  py::object os = m.attr("os");
  const std::string save_path = core::path::join(save_folder, name);
  py::str tmp = glue::bridge::path_str(core::fs::temp_file_beside(save_path));
  try {
    // A full disk names the upload, not the temporary it is copied into.
    glue::bridge::writing(save_path, [&] { m.attr("shutil").attr("copy")(filepath, tmp); });
    os.attr("replace")(tmp, glue::bridge::path_str(save_path));
  } catch (...) {
    try {
      os.attr("remove")(tmp);
    } catch (py::error_already_set&) {
    }
    throw;
  }
}

}  // namespace

std::string upload_folder() { return core::fs::fixed_folder("/content/drive/My Drive/whisper_uploads"); }

py::object get_saved_files(py::handle m, const Args&) {
  const std::string save_folder = upload_folder();
  return listing(m, save_folder);
}

py::object upload_and_save_files(py::handle m, const Args& a) {
  py::handle filepaths = a[0];
  const std::string save_folder = upload_folder();
  py::object os = m.attr("os");
  if (!py::cast<bool>(os.attr("path").attr("exists")(save_folder))) os.attr("makedirs")(save_folder);

  // Every name is checked before the first copy, so a refused batch copies nothing.
  std::vector<std::pair<py::object, std::string>> uploads;
  for (py::handle filepath : py::iter(filepaths))
    uploads.emplace_back(py::reinterpret_borrow<py::object>(filepath), upload_name(os, filepath));
  for (const auto& [filepath, name] : uploads) copy_into(m, filepath, save_folder, name);

  // The file of this upload is selected (its first file), not the folder's
  // first entry, which may be another user's upload.
  py::list filelist(m.attr("get_saved_files")());
  return dropdown_update(m, filelist, uploads.empty() ? py::object() : glue::bridge::path_str(uploads.front().second));
}

py::object select_first_file_on_start(py::handle m, const Args&) {
  const std::string save_folder = upload_folder();
  py::list file_list = listing(m, save_folder);
  return dropdown_update(m, file_list);
}

}  // namespace ui
