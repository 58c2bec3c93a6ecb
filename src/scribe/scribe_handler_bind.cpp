// run_with_progress: the transcription tab's handler. Runs the worker in a
// child process, relays its progress, then bundles the results.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fsio.hpp"
#include "core/text.hpp"
#include "core/zipstore.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

namespace scribe {

namespace {

using namespace pybind11::literals;
using glue::bridge::path_text;
using glue::bridge::unpack2;

// How long one wait on the queue lasts before the handler looks whether the
// child is still alive. Waits go through the interpreter, which releases the
// GIL while it blocks, so the web server keeps serving meanwhile.
constexpr double kPollSeconds = 0.5;

// What the fork server loads for the workers: the libraries of the module body.
const char* const kServerPreload[] = {
    "tempfile", "json",     "gradio",    "faster_whisper", "zipfile", "docx",   "re",     "openpyxl.styles", "pandas",
    "tqdm",     "datetime", "traceback", "ctranslate2",    "csv",     "shutil", "ffmpeg", "multiprocessing"};

bool equals(py::handle a, const char* text) {
  int r = PyObject_RichCompareBool(a.ptr(), py::str(text).ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// Only a plain file name standing directly in the upload folder is accepted.
bool acceptable_upload(py::handle os, py::handle name, py::handle joined) {
  py::object text = os.attr("fspath")(name);
  if (!PyUnicode_Check(text.ptr())) return false;
  if (PyUnicode_FindChar(text.ptr(), 0, 0, PyUnicode_GET_LENGTH(text.ptr()), 1) != -1) return false;  // a NUL
  return core::path::is_plain_name(path_text(text)) && py::cast<bool>(os.attr("path").attr("isfile")(joined));
}

py::tuple failure_values(const std::string& notice) {
  py::str e("");
  return py::make_tuple(py::str(notice), e, e, e, py::list(), py::list(), e, e, e, e, e, e, py::list());
}

std::string failure_notice(py::handle payload) {
  return transcript::failure_notice(payload && !payload.is_none() ? glue::bridge::str(payload) : std::string());
}

std::string not_in_the_upload_folder(const std::string& name) {
  return "「" + name +
         "」はアップロードフォルダにありません（文字起こし済みで移動したか、削除されたようです）。"
         "ファイルを選び直すか、もう一度アップロードしてください。(" +
         name +
         " is not in the upload folder: it was transcribed and moved, or removed. Choose another file or "
         "upload it again.)";
}

// The failure values of a run, its notice shown in the tab's comment box and
// on the page until closed (the box may be out of view), naming files
// without the server's folders.
py::tuple failed(py::handle m, const std::string& notice) {
  py::object tempfile = m.attr("tempfile");
  const std::string shown = transcript::without_folders(
      notice, {core::fs::fixed_folder("/content/drive/My Drive/whisper_uploads"),
               core::fs::fixed_folder("/content/drive/My Drive/whisper_finished"), core::fs::fixed_folder(kWavFolder),
               path_text(tempfile.attr("gettempdir")())});
  glue::bridge::warn(shown);
  return failure_values(shown);
}

enum class End { Done, Error, Vanished };

// The worker is not a fork of this process: the web server runs handlers on
// threads, and a fork taken while another thread holds a lock (the allocator's,
// CTranslate2's, logging's) can leave the child hung for good. It is forked
// instead from a fork server, a process that runs nothing but the imports of
// the libraries and the forks; the queue belongs to the same context. The
// server starts with the first transcription (or when the page warms it up,
// start_worker_server); each worker takes on the caller's environment and
// working directory of the moment of its call (run_worker).
py::object worker_context() {
  py::list names;
  for (const char* name : kServerPreload) names.append(name);
  // The libraries the worker needs are loaded once in the server, not by each
  // worker. The module itself is not: its children import it as they unpickle
  // the worker's target, and the server never imports it, so the server never
  // starts a server of its own. Takes effect when the server starts.
  py::module_::import("multiprocessing.forkserver").attr("set_forkserver_preload")(names);
  return py::module_::import("multiprocessing").attr("get_context")("forkserver");
}

// Starts the server when it is not running (or has ended), from this thread
// with SIGINT blocked: the processes a thread starts inherit its blocked
// signals, so Ctrl+C in the terminal, which reaches every process of the
// terminal's process group, does not interrupt the server while it loads its
// libraries (once they are loaded it ignores SIGINT itself). Gives the
// server's process id, or None.
py::object ensure_server() {
  py::object forkserver = py::module_::import("multiprocessing.forkserver");
  // Started first, apart: starting it unblocks SIGINT in the starting thread.
  py::module_::import("multiprocessing.resource_tracker").attr("ensure_running")();
  sigset_t interrupt, before;
  ::sigemptyset(&interrupt);
  ::sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &before);
  try {
    forkserver.attr("ensure_running")();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return py::getattr(forkserver.attr("_forkserver"), "_forkserver_pid", py::none());
}

// The calls of run_with_progress under way, and whether the page is closing
// (stop_workers): then every call ends its worker and returns.
std::atomic<bool> g_closing{false};
std::mutex g_calls_mutex;
std::condition_variable g_calls_done;
int g_calls = 0;

struct CountedCall {
  CountedCall() {
    std::lock_guard<std::mutex> lock(g_calls_mutex);
    ++g_calls;
  }
  ~CountedCall() {
    std::lock_guard<std::mutex> lock(g_calls_mutex);
    if (--g_calls == 0) g_calls_done.notify_all();
  }
};

// The names in a folder (not "." and ".."), or none when it cannot be read.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// Removes what a worker that ended without a result left in the WAV folder:
// the folder of its own that it converted into (its WAV, and the temporary
// its conversion was writing should it have been killed then). Nothing of
// another run's is touched.
void remove_worker_wav(long worker) {
  const std::string wavs = core::fs::fixed_folder(kWavFolder);
  const std::string prefix = worker_wav_folder_prefix(worker);
  for (const std::string& name : names_in(wavs)) {
    if (!core::text::startswith(name, prefix)) continue;
    const std::string folder = core::path::join(wavs, name);
    for (const std::string& file : names_in(folder)) ::unlink(core::path::join(folder, file).c_str());
    ::rmdir(folder.c_str());
  }
}

// Worker processes are named by this prefix followed by the path of a file
// in which the worker leaves the reason it could not start (see
// refuse_while_starting).
const std::string kWorkerName = "transcription worker ";

// A worker started from a script re-runs that script (as "__mp_main__")
// before it runs its target; a script that starts a transcription at its top
// level would start one more from inside that worker's start. Refused here
// with the reason, which also goes to the worker's reason file, so that the
// waiting caller can show it.
void refuse_while_starting() {
  py::object me = py::module_::import("multiprocessing").attr("current_process")();
  if (!py::cast<bool>(py::getattr(me, "_inheriting", py::bool_(false)))) return;
  const std::string reason = transcript::kStartedFromScriptTopLevel;
  const std::string name = glue::bridge::str(me.attr("name"));
  if (core::text::startswith(name, kWorkerName)) {
    try {
      core::fs::write_file_atomic(name.substr(kWorkerName.size()), reason);
    } catch (...) {  // the exception below says it all the same
    }
  }
  PyErr_SetString(PyExc_RuntimeError, reason.c_str());
  throw py::error_already_set();
}

// How a worker that posted no final message ended, in one line: the reason
// it left in its file, else its exit code or the signal that ended it.
std::string vanished_reason(py::handle process, const std::string& reason_file) {
  std::string left;
  try {
    left = core::fs::read_text(reason_file);
  } catch (...) {
  }
  if (!core::text::strip(left).empty()) return left;
  const int code = py::cast<int>(process.attr("exitcode"));
  std::string signal_name;
  if (code < 0) {
    try {
      signal_name = glue::bridge::str(py::module_::import("signal").attr("Signals")(-code).attr("name"));
    } catch (py::error_already_set&) {
      signal_name = "signal " + std::to_string(-code);
    }
  }
  return transcript::worker_end(code, signal_name);
}

py::object bundle(py::handle m, const std::string& temp_dir, py::handle paths);

// Removes the reason file of a call however the call ends.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { std::remove(path.c_str()); }
};

}  // namespace

void start_worker_server(bool wait) {
  py::module_ mp = py::module_::import("multiprocessing");
  py::module_ forkserver = py::module_::import("multiprocessing.forkserver");
  py::object context = worker_context();
  // A process that multiprocessing is starting (or started) serves no page.
  bool inheriting = py::cast<bool>(py::getattr(mp.attr("current_process")(), "_inheriting", py::bool_(false)));
  if (inheriting || !mp.attr("parent_process")().is_none() || !forkserver.attr("get_inherited_fds")().is_none()) return;
  ensure_server();
  if (!wait) return;
  // Returns once the server has loaded the libraries: it forks only then.
  py::object probe = context.attr("Process")("target"_a = py::module_::import("os").attr("getpid"),
                                             "name"_a = "worker server warm-up");
  probe.attr("start")();
  probe.attr("join")();
}

void stop_workers(double timeout) {
  g_closing = true;
  py::gil_scoped_release unlocked;
  std::unique_lock<std::mutex> lock(g_calls_mutex);
  g_calls_done.wait_for(lock, std::chrono::duration<double>(timeout), [] { return g_calls == 0; });
}

namespace {

// The upload the page names, joined to the upload folder; a refusal (no file
// chosen, a name that is no plain file of that folder) is warned of and
// raised, and also stays on the page until closed.
py::object chosen_upload(py::handle os, py::handle File) {
  // The page's file list holds no choice when the upload folder is empty or
  // nothing has been picked yet.
  if (File.is_none()) {
    const std::string refusal =
        "ファイルが選択されていません。「処理するファイルを選択」でファイルを選んでください。(No file chosen: pick an "
        "uploaded file in the list first.)";
    glue::bridge::warn(refusal);
    throw py::type_error(refusal);
  }
  std::string save_folder = core::fs::fixed_folder("/content/drive/My Drive/whisper_uploads");
  py::object upload = os.attr("path").attr("join")(save_folder, File);
  if (!acceptable_upload(os, File, upload)) {
    // Named as the list names it: the server's folders are not the user's business.
    const std::string refusal = not_in_the_upload_folder(glue::bridge::shown(File));
    glue::bridge::warn(refusal);
    py::object msg = py::str(refusal);
    PyErr_SetObject(PyExc_FileNotFoundError, msg.ptr());
    throw py::error_already_set();
  }
  return upload;
}

// The worker of one call, once started: its queue and process; ended with
// the call, however the call ends.
class Worker {
 public:
  // Starts the worker on the upload with the call's settings (a[1] to a[6]);
  // its reason for ending, should it vanish, goes to reason_file, made in
  // the run folder. Raises what the start raised.
  Worker(py::handle m, const Args& a, py::handle upload, const std::string& temp_dir, RemovedAtEnd& reason_file) {
    py::object os = m.attr("os");
    py::object context = worker_context();
    py::object server = ensure_server();
    queue_ = context.attr("Queue")();
    py::tuple made =
        m.attr("tempfile").attr("mkstemp")("prefix"_a = ".worker-", "suffix"_a = ".txt", "dir"_a = temp_dir);
    os.attr("close")(made[0]);
    reason_file.path = path_text(made[1]);
    process_ = context.attr("Process")(
        "target"_a = m.attr("_run_worker"), "name"_a = kWorkerName + glue::bridge::str(made[1]),
        "args"_a = py::make_tuple(m.attr("transcribe"), py::dict(os.attr("environ")), os.attr("getcwd")(),
                                  py::make_tuple(queue_, upload, a[1], a[2], a[3], a[4], a[5], a[6]), server),
        // daemon: ended, not waited for, by multiprocessing when this process exits.
        "daemon"_a = true);
    process_.attr("start")();
    // The worker's WAV is removed here when the worker ends without a result
    // (a worker that is killed cannot remove it).
    pid_ = py::cast<long>(process_.attr("pid"));
  }

  py::handle process() const { return process_; }
  long pid() const { return pid_; }

  // Its messages, read until it is done, fails or vanishes: progress relayed
  // to the page's tracker, the result's paths kept.
  End relay(py::handle progress, py::object& paths, py::object& error_payload) {
    try {
      while (true) {
        if (g_closing) end();
        // Looked at before the wait: once the child has ended, everything it
        // posted is already in the pipe, so an empty queue means nothing more comes.
        bool child_ended = !py::cast<bool>(process_.attr("is_alive")());
        py::object message;
        try {
          message = queue_.attr("get")("timeout"_a = child_ended ? 0.0 : kPollSeconds);
        } catch (py::error_already_set& e) {
          if (!e.matches(empty_)) throw;
          if (child_ended) return End::Vanished;
          continue;
        }
        auto [message_type, data] = unpack2(message);
        if (equals(message_type, "progress")) {
          progress(data);
        } else if (equals(message_type, "result")) {
          paths = data;
        } else if (equals(message_type, "error")) {
          error_payload = data;
          return End::Error;
        } else if (equals(message_type, "done")) {
          return End::Done;
        }
      }
    } catch (py::error_already_set&) {
      end_with_the_call();
      throw;
    }
  }

  // Waits for the child's end. Whatever it still posts is taken off the queue
  // meanwhile, so a child flushing its last messages can never block its own exit.
  void wait_for_the_end() {
    try {
      while (true) {
        if (g_closing) end();
        process_.attr("join")("timeout"_a = kPollSeconds);
        if (!process_.attr("exitcode").is_none()) break;
        drain();
      }
    } catch (py::error_already_set&) {
      end_with_the_call();
      throw;
    }
  }

 private:
  void end() {
    if (ended_) return;
    ended_ = true;
    if (py::cast<bool>(process_.attr("is_alive")())) process_.attr("terminate")();
  }

  // The call itself ends (an interrupt, a tracker that failed): so does its
  // worker, which removes its files on SIGTERM.
  void end_with_the_call() {
    try {
      end();
      process_.attr("join")("timeout"_a = 5.0);
      remove_worker_wav(pid_);
    } catch (py::error_already_set&) {
    }
  }

  void drain() {
    while (true) {
      try {
        queue_.attr("get")("timeout"_a = 0.05);
      } catch (py::error_already_set& e) {
        if (!e.matches(empty_)) throw;
        return;
      }
    }
  }

  py::object queue_, process_;
  py::object empty_ = py::module_::import("queue").attr("Empty");
  long pid_ = 0;
  bool ended_ = false;
};

}  // namespace

py::object run_with_progress(py::handle m, const Args& a) {
  CountedCall counted;
  py::handle progress = a[7];
  py::object upload = chosen_upload(m.attr("os"), a[0]);
  refuse_while_starting();
  std::string temp_dir = glue::bridge::run_folder(m);

  // A failure to start the worker (no usable shared memory for the queue's
  // locks, no process to be had) ends the call as a failed run, with its
  // reason on the page.
  RemovedAtEnd reason_file;
  std::optional<Worker> worker;
  try {
    worker.emplace(m, a, upload, temp_dir, reason_file);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    py::object exc = glue::bridge::current_exception_object();
    std::string text = glue::bridge::str(exc);
    if (text.empty()) text = glue::bridge::str(py::type::of(exc).attr("__name__"));
    glue::bridge::print_exception(m, exc);
    return failed(m, transcript::failure_notice(transcript::worker_not_started(text)));
  }

  py::object paths = py::none();
  py::object error_payload = py::none();
  const End end = worker->relay(progress, paths, error_payload);
  if (end == End::Done) {
    // The worker has handed everything on; the bundles are made while it
    // ends (its model is freed, its interpreter stops).
    py::object values;
    try {
      values = bundle(m, temp_dir, paths);
    } catch (...) {
      worker->wait_for_the_end();
      throw;
    }
    worker->wait_for_the_end();
    return values;
  }
  worker->wait_for_the_end();
  remove_worker_wav(worker->pid());
  return failed(m, end == End::Error
                       ? failure_notice(error_payload)
                       : transcript::failure_notice(vanished_reason(worker->process(), reason_file.path)));
}

namespace {

// The transcription's values from the worker's result list: the three texts
// read back, the workbook and the two ZIP bundles made in the run folder.
py::object bundle(py::handle m, const std::string& temp_dir, py::handle paths) {
  py::object input_file_name = paths[py::int_(0)];
  py::object json_output_path = paths[py::int_(1)];
  py::object srt_output_path = paths[py::int_(2)];
  py::object txt_r_output_path = paths[py::int_(3)];
  py::object txt_nr_output_path = paths[py::int_(4)];
  py::object txtdoc_nr_output_path = paths[py::int_(5)];
  py::object txtdoc_r_output_path = paths[py::int_(6)];
  py::object segment_info = paths[py::int_(7)];

  std::string srt_content = core::fs::read_text(path_text(srt_output_path));
  std::string txt_r_content = core::fs::read_text(path_text(txt_r_output_path));
  std::string txt_nr_content = core::fs::read_text(path_text(txt_nr_output_path));

  auto [excel_filepath, table] =
      unpack2(m.attr("create_excel_from_srt_c")("srt_content"_a = srt_content, "input_file_name"_a = input_file_name));

  std::string stem = path_text(input_file_name);
  auto entry = [&](py::handle p) {
    std::string fs = path_text(p);
    return core::zip::Entry{fs, core::path::basename(fs)};
  };
  std::string zip_core_file_path = core::path::join(temp_dir, stem + "_core.zip");
  core::zip::write_stored(zip_core_file_path, {entry(json_output_path), entry(srt_output_path),
                                               entry(txt_r_output_path), entry(txt_nr_output_path)});
  std::string zip_doc_file_path = core::path::join(temp_dir, stem + "_office_en.zip");
  core::zip::write_stored(zip_doc_file_path,
                          {entry(excel_filepath), entry(txtdoc_nr_output_path), entry(txtdoc_r_output_path)});

  py::list main_files;
  for (py::handle p : {json_output_path, srt_output_path, txt_nr_output_path, txt_r_output_path}) main_files.append(p);
  main_files.append(glue::bridge::path_str(zip_core_file_path));
  py::list doc_files;
  for (py::handle p : {excel_filepath, txtdoc_nr_output_path, txtdoc_r_output_path}) doc_files.append(p);
  doc_files.append(glue::bridge::path_str(zip_doc_file_path));

  std::string html_table = glue::bridge::format(m.attr("dataframe_to_html_table")(table));
  py::str df_display("\n        <div class=\"my-table-container\">\n            " + html_table +
                     "\n        </div>\n    ");

  py::list restore;
  restore.append(json_output_path);
  restore.append(srt_output_path);
  return py::make_tuple(
      segment_info, py::str(srt_content), py::str(txt_nr_content), py::str(txt_r_content), main_files, doc_files,
      py::str(transcript::srt_preview(srt_content)), py::str(transcript::text_preview(txt_nr_content)),
      py::str(transcript::text_preview(txt_r_content)), input_file_name, srt_output_path, df_display, restore);
}

}  // namespace
}  // namespace scribe
