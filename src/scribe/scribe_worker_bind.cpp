// The transcription worker: runs in the child process that run_with_progress
// starts, talks to its parent only through ("kind", payload) queue messages.
//
// Stages: set-up (dictionaries, CUDA check, conversion to WAV, model and the
// start of the transcription), the recognition block (words collected,
// progress paced in audio time), then the output block (clean-up of the
// words, JSON, SRT, NR/R texts, Word documents, notice, "result", the move
// into the finished folder, "done"). Any failure is reported once as an
// "error" message after a console message and the traceback, and ends the
// worker: a set-up failure carries its reason as the payload, the later ones
// None. The converted WAV never outlives the worker's recognition.
//
// In its own process the worker also ends with its caller or its server (see
// stop in scribe.hpp): it then leaves nothing behind and moves nothing.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/number_text.hpp"
#include "core/text.hpp"
#include "glue/word.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

namespace scribe {

namespace stop {

namespace {

std::atomic<bool> g_active{false};
std::mutex g_mutex;                // held by a step, and for good by a stop
std::vector<std::string> g_files;  // what a stop removes
std::vector<pid_t> g_programs;     // what a stop ends first

void erase(const std::string& path) { g_files.erase(std::remove(g_files.begin(), g_files.end(), path), g_files.end()); }

// Ends the programs under way and removes the run's files once no step is
// under way, then ends the process as SIGTERM ends it (the server tells the
// caller so). A program has ended before its files go, so that none writes
// a file anew (its parent-death signal would come only with the process's
// end). Runs on the watching thread, which holds no interpreter state:
// system calls only.
[[noreturn]] void end_stopped() {
  g_mutex.lock();  // never released: the process ends here
  for (pid_t pid : g_programs) {
    ::kill(pid, SIGKILL);
    siginfo_t info;
    // Waited for, not reaped: the thread that started it reaps it.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  // The latest first: a folder after the files made in it.
  for (auto f = g_files.rbegin(); f != g_files.rend(); ++f)
    if (::unlink(f->c_str()) != 0 && errno == EISDIR) ::rmdir(f->c_str());
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGTERM, &default_action, nullptr);
  sigset_t term;
  ::sigemptyset(&term);
  ::sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  ::raise(SIGTERM);
  ::_exit(128 + SIGTERM);
}

// Waits until the caller's end of the pipe closes (read gives end of file)
// or SIGTERM arrives (sent by anyone, or by the kernel when the server ends).
void watch(int caller, int signals) {
  pollfd fds[2] = {{caller, POLLIN, 0}, {signals, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      char byte;
      ssize_t n = ::read(caller, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  end_stopped();
}

// Called first thing in the worker's process, on its main thread: the
// blocked signals pass to every thread started later (and to the programs
// it runs, which it ends itself). Ctrl+C in the terminal reaches the whole
// process group; the worker leaves it to its caller, and ends with it.
void start(int caller, long server) {
  sigset_t blocked;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGINT);
  sigset_t term;
  ::sigemptyset(&term);
  ::sigaddset(&term, SIGTERM);
  int signals = ::signalfd(-1, &term, SFD_CLOEXEC);
  if (signals >= 0) ::sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  g_active = true;
  std::thread(watch, caller, signals).detach();
  // The signal comes when the process that forked this one ends; had the
  // server ended already, this process has another parent by now.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (server > 0 && ::getppid() != static_cast<pid_t>(server)) ::kill(::getpid(), SIGTERM);
}

}  // namespace

bool in_worker() { return g_active; }

void track(const std::string& path) {
  if (!g_active) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.push_back(path);
}

void untrack(const std::string& path) {
  if (!g_active) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  erase(path);
}

Step::Step() : held_(g_active) {
  if (held_) {
    // Waiting here must not hold the interpreter: the stop never releases it.
    py::gil_scoped_release unlocked;
    g_mutex.lock();
  }
}

Step::~Step() {
  if (held_) g_mutex.unlock();
}

void Step::track(const std::string& path) {
  if (held_) g_files.push_back(path);
}

void Step::untrack(const std::string& path) {
  if (held_) erase(path);
}

void Step::track_program(pid_t pid) {
  if (held_) g_programs.push_back(pid);
}

void Step::untrack_program(pid_t pid) {
  if (held_) g_programs.erase(std::remove(g_programs.begin(), g_programs.end(), pid), g_programs.end());
}

void Step::finished() {
  if (held_) g_files.clear();
}

}  // namespace stop

namespace {

namespace tr = transcript;
using glue::bridge::print;

const char* const kCudaMissing = "Cudaが選択されていますが、利用できません。";
const char* const kSetupFailed = "文字起こしの準備中にエラーが発生しました: ";
const char* const kLoopFailed = "進捗バー更新中にエラーが発生しました(ループ処理中のエラー): ";
const char* const kOutputFailed = "ファイル処理中にエラーが発生しました: ";

// A word as the recognizer gave it; converted in the output block, so that a
// value that is no number or no text fails there, as the clean-up would.
struct RawWord {
  py::object start, end, word;
};

std::vector<tr::WordStamp> to_wordstamps(const std::vector<RawWord>& raw) {
  std::vector<tr::WordStamp> out;
  out.reserve(raw.size());
  for (const RawWord& r : raw) {
    double start = py::float_(r.start).cast<double>();
    double end = py::float_(r.end).cast<double>();
    if (!py::isinstance<py::str>(r.word))
      throw py::type_error("word text must be str, not " + glue::bridge::type_name(r.word));
    out.push_back({start, end, r.word.cast<std::string>()});
  }
  return out;
}

class Worker {
 public:
  Worker(py::handle m, const Args& a)
      : m_(m), queue_(a[0]), file_(a[1]), model_name_(a[2]), computing_(a[3]), lang_(a[4]), beam_size_(a[5]),
        vad_filter_(a[6]), device_(a[7]) {}

  void run() {
    if (!setup()) return;
    if (!recognise()) return;
    if (!heard_words()) return;
    output();
  }

 private:
  void post(const char* kind, py::object payload) { queue_.attr("put")(py::make_tuple(kind, payload)); }

  // Console message with the current exception's text, its traceback, and
  // ("error", None). Called inside a catch block; an interrupt or exit
  // request is not handled here but goes on (after the caller's clean-up).
  void report_current(const char* message) {
    py::object exc = glue::bridge::current_exception_object();
    print(message + glue::bridge::str(exc));
    glue::bridge::print_exception(m_, exc);
    post("error", py::none());
  }

  // The same for a set-up failure, whose reason goes to the parent as the
  // payload: the error's text (or its type when it has none), told by `why`
  // (what could not be done) when the error's own text does not say it.
  void report_setup_failure(const std::function<std::string(const std::string&)>& why) {
    py::object exc = glue::bridge::current_exception_object();
    std::string text = glue::bridge::str(exc);
    if (text.empty()) text = glue::bridge::str(py::type::of(exc).attr("__name__"));
    const std::string reason = why ? why(text) : text;
    print(kSetupFailed + reason);
    glue::bridge::print_exception(m_, exc);
    post("error", py::str(reason));
  }

  // Removes the recognition WAV unless it is the upload itself, and the
  // run's own folder that it was converted into.
  void remove_wav() noexcept {
    try {
      if (!wav_.is_none() && !wav_.equal(file_to_move_)) {
        stop::Step step;
        py::object path = m_.attr("os").attr("path");
        if (py::cast<bool>(path.attr("exists")(wav_))) m_.attr("os").attr("remove")(wav_);
        step.untrack(glue::bridge::path_text(wav_));
      }
      if (!wav_folder_.empty()) {
        stop::Step step;
        if (::rmdir(wav_folder_.c_str()) != 0 && errno != ENOENT) throw core::errno_error(errno, wav_folder_);
        step.untrack(wav_folder_);
        wav_folder_.clear();
      }
    } catch (...) {
      // A leftover temporary file must not cost the transcript.
      try {
        py::object exc = glue::bridge::current_exception_object();
        print("一時WAVファイルを削除できませんでした: " + glue::bridge::str(exc));
      } catch (...) {
      }
    }
  }

  // A WAV clearly shorter than its upload (by more than a second and more
  // than 1 %) ends the run: its transcript would miss the rest.
  void check_whole(py::handle wav_duration, std::optional<double> media) {
    if (!media || !py::isinstance<py::float_>(wav_duration)) return;
    const double wav = wav_duration.cast<double>();
    if (!(wav < *media - 1.0 && wav < *media * 0.99)) return;
    const std::string w = core::num::format_fixed(wav, 1), s = core::num::format_fixed(*media, 1);
    throw py::value_error("WAVへの変換が途中で終わりました（WAV " + w + " 秒、元のファイル " + s +
                          " 秒）。(the conversion to WAV ended early: the WAV lasts " + w + " s, the media " + s +
                          " s): " + glue::bridge::str(file_));
  }

  // The upload's name, for the messages.
  std::string upload_name() const {
    if (!py::isinstance<py::str>(file_to_move_)) return glue::bridge::str(file_to_move_);
    return core::fs::shown(core::path::basename(glue::bridge::path_text(file_to_move_)));
  }

  bool setup() {
    const std::string lang = py::isinstance<py::str>(lang_) && lang_.cast<std::string>() == "日本語" ? "ja" : "en";
    // Tells what failed when the error's text does not.
    std::function<std::string(const std::string&)> why;
    try {
      // Read afresh by every run from the working directory: five fields a row;
      // a row of another length is reported with its file and row.
      replacements_ = core::dict::load("replacements_tr.csv", core::dict::Boundary::Both, 0, 5);
      dot_replacements_ = core::dict::load("dot_replacements_tr.csv", core::dict::Boundary::FrontOnly, 0, 5);

      if (py::isinstance<py::str>(device_) && device_.cast<std::string>() == "cuda") {
        py::object count = m_.attr("ctranslate2").attr("get_cuda_device_count")();
        if (count.equal(py::int_(0))) {
          print(kCudaMissing);
          post("error", py::str(kCudaMissing));
          return false;
        }
      }

      file_to_move_ = file_;
      // The module's own conversion goes into a folder of this run's own (a
      // conversion a caller put in its place is called as it was).
      py::object convert = m_.attr("get_audio_duration");
      const bool own = is_own_get_audio_duration(convert);
      if (own && py::isinstance<py::str>(file_) && !py::cast<bool>(file_.attr("endswith")(".wav"))) {
        stop::Step step;
        wav_folder_ = make_worker_wav_folder(static_cast<long>(::getpid()));
        step.track(wav_folder_);
      }
      // ffprobe reads the upload's length from its header meanwhile, so that a
      // WAV that ended early (a conversion stopped or a truncated upload) is
      // told apart from a whole one. A WAV upload is read as it is.
      std::unique_ptr<RunningProgram> source_probe;
      if (py::isinstance<py::str>(file_) && !py::cast<bool>(file_.attr("endswith")(".wav"))) {
        try {
          source_probe = start_source_probe(file_);
        } catch (core::Error&) {  // no ffprobe: nothing to compare with
        }
      }
      // The model loads while ffmpeg converts the media: the conversion waits on
      // a child program, so the two overlap and the road costs little more than
      // the recognition itself. Failures are reported in the order of the steps.
      struct Outcome {
        py::object value, error;
        bool ordinary = true;
        std::string cause;  // of an ordinary failure of the module's own conversion
      };
      auto conversion = std::make_shared<Outcome>();
      py::object converter = py::cpp_function([this, conversion, convert, own]() {
        try {
          if (!own)
            conversion->value = convert(file_);
          else
            conversion->value =
                measure_media(m_, file_, py::str(wav_folder_.empty() ? std::string(kWavFolder) : wav_folder_));
        } catch (...) {
          conversion->ordinary = glue::bridge::current_is_ordinary();
          conversion->error = glue::bridge::current_exception_object();
          if (own && conversion->ordinary) conversion->cause = conversion_cause(conversion->error);
          return;
        }
        // The output's three Word documents start from python-docx's template,
        // read now, while the model is still loading, rather than after the
        // recognition; the output makes its own should this fail.
        try {
          for (int i = 0; i < 3; ++i) blank_documents_.push_back(m_.attr("Document")());
        } catch (py::error_already_set& e) {
          if (!glue::bridge::is_ordinary(e)) throw;
        }
      });
      py::object thread = py::module_::import("threading").attr("Thread")(py::arg("target") = converter);
      thread.attr("start")();
      Outcome model;
      try {
        model.value =
            m_.attr("WhisperModel")(model_name_, py::arg("device") = device_, py::arg("compute_type") = computing_);
      } catch (...) {
        model.ordinary = glue::bridge::current_is_ordinary();
        model.error = glue::bridge::current_exception_object();
      }
      thread.attr("join")();
      auto rethrow = [](const Outcome& outcome) {
        if (!outcome.error) return;
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(outcome.error.ptr())), outcome.error.ptr());
        throw py::error_already_set();
      };
      if (conversion->error && own && conversion->ordinary)
        throw py::value_error(tr::media_not_converted(upload_name(), conversion->cause));
      rethrow(*conversion);
      auto converted = glue::bridge::unpack2(conversion->value);
      total_duration_ = converted.first;
      wav_ = converted.second;
      if (wav_.is_none() || total_duration_.is_none())
        throw py::value_error(tr::media_not_converted(upload_name(), ""));
      if (source_probe) check_whole(total_duration_, source_duration(m_, *source_probe));
      // The library's text tells why (a name that cannot be found or
      // downloaded, a compute type the device does not support); the message
      // names the model and what to do.
      const std::string model_name = glue::bridge::str(model_name_);
      why = [model_name](const std::string& text) { return tr::model_not_loaded(model_name, text); };
      rethrow(model);
      model_ = model.value;
    } catch (...) {
      model_ = py::none();
      remove_wav();
      if (!glue::bridge::current_is_ordinary()) throw;
      report_setup_failure(why);
      return false;
    }

    try {
      why = [](const std::string& text) { return tr::recognition_not_started(text); };
      print("using:" + glue::bridge::str(device_));
      auto started = glue::bridge::unpack2(
          model_.attr("transcribe")(wav_, py::arg("word_timestamps") = true, py::arg("beam_size") = beam_size_,
                                    py::arg("initial_prompt") = "Hello, I am Odrin.", py::arg("language") = lang,
                                    py::arg("vad_filter") = vad_filter_));
      segments_ = started.first;
    } catch (...) {
      remove_wav();
      if (!glue::bridge::current_is_ordinary()) throw;
      report_setup_failure(why);
      return false;
    }
    return true;
  }

  // Collects the words and reports progress in audio time: after a segment
  // that ends at least one second of audio after the last report.
  bool recognise() {
    try {
      py::object bar =
          m_.attr("tqdm")(py::arg("total") = total_duration_, py::arg("unit") = "s", py::arg("position") = 0,
                          py::arg("leave") = true, py::arg("desc") = "処理進行状況");
      py::object last_update_time = py::int_(0);
      const py::float_ one_second(1.0);
      post("progress", py::int_(0));
      bar.attr("update")(0);
      for (py::handle segment : py::iter(segments_)) {
        for (py::handle word : py::iter(segment.attr("words")))
          words_.push_back({word.attr("start"), word.attr("end"), word.attr("word")});
        py::object segment_end = segment.attr("end");
        py::object segment_progress = segment_end - last_update_time;
        if (segment_progress >= one_second) {
          bar.attr("update")(segment_progress);
          post("progress", segment_end / total_duration_);
          last_update_time = segment_end;
          bar.attr("set_postfix")(py::arg("progress") = segment_end / total_duration_ * py::int_(100));
        }
      }
      bar.attr("update")(total_duration_ - last_update_time);
      post("progress", py::int_(1));
      bar.attr("close")();
    } catch (...) {
      if (!glue::bridge::current_is_ordinary()) {
        remove_wav();
        throw;
      }
      try {
        report_current(kLoopFailed);
      } catch (...) {
        remove_wav();
        throw;
      }
      remove_wav();
      return false;
    }
    // The model stays until the worker ends: freeing it takes tens of
    // milliseconds, which the caller spends on its bundles once the run is done.
    segments_ = py::none();
    remove_wav();
    return true;
  }

  // A recording in which the model recognised no word (silence, a tone,
  // music, speech on another audio track) ends the run without files: empty
  // ones would pass for a transcript. The upload stays in the upload folder.
  bool heard_words() {
    for (const RawWord& w : words_)
      if (!core::text::strip(glue::bridge::str(w.word)).empty()) return true;
    const std::string reason = tr::no_speech(core::fs::shown(core::path::basename(glue::bridge::path_text(file_))));
    print(reason);
    post("error", py::str(reason));
    return false;
  }

  std::string write_document(const std::string& temp_dir, const std::string& stem, const char* suffix,
                             const std::function<void(py::handle)>& fill) {
    std::string path = core::path::join(temp_dir, stem + suffix);
    py::object doc;
    if (blank_documents_.empty()) {
      doc = m_.attr("Document")();
    } else {
      doc = blank_documents_.back();
      blank_documents_.pop_back();
    }
    fill(doc);
    stop::Step step;
    glue::word::save(doc, path);
    step.track(path);
    return path;
  }

  void output() {
    try {
      // Word clean-up: glued punctuation, then both dictionaries; then the
      // JSON, SRT, NR and R files. The native steps work on native values
      // only and run without the interpreter's lock (the queue's feeder
      // thread runs meanwhile).
      std::vector<tr::WordStamp> words = tr::merge_words(to_wordstamps(words_));
      {
        py::gil_scoped_release unlocked;
        tr::apply_dictionary(words, *replacements_);
        tr::apply_dictionary(words, *dot_replacements_);
      }
      const std::string wav = glue::bridge::path_text(wav_);
      const std::string stem = core::path::splitext(core::path::basename(wav)).first;
      const std::string temp_dir = glue::bridge::run_folder(m_);
      const std::string json_path = core::path::join(temp_dir, stem + ".json");
      const std::string srt_path = core::path::join(temp_dir, stem + ".srt");
      const std::string nr_path = core::path::join(temp_dir, stem + "_NR.txt");
      const std::string r_path = core::path::join(temp_dir, stem + "_R.txt");
      std::string srt_repairs;
      {
        stop::Step step;
        for (const std::string* path : {&json_path, &srt_path, &nr_path, &r_path}) step.track(*path);
        py::gil_scoped_release unlocked;
        core::fs::write_file_atomic(json_path, tr::words_json(tr::restore_dots(words)));
        tr::SrtFile srt = tr::srt_file(tr::cut_cues(words), core::fs::shown(core::path::basename(srt_path)));
        core::fs::write_file_atomic(srt_path, srt.text);
        srt_repairs = std::move(srt.repairs);
        core::fs::write_file_atomic(nr_path, tr::nr_text(words));
        core::fs::write_file_atomic(r_path, tr::r_text(words));
      }

      // Word documents, each from the file just written (the SRT file read once,
      // for its document and the notice of long cues).
      const std::string srt_written = core::fs::read_text(srt_path);
      write_document(temp_dir, stem, "_srt.docx", [&](py::handle doc) {
        for (const std::string& p : tr::srt_doc_paragraphs(srt_written)) doc.attr("add_paragraph")(glue::word::text(p));
      });
      const std::string docnr_path = write_document(temp_dir, stem, "_txtnr.docx", [&](py::handle doc) {
        for (const std::string& line : core::text::readlines(core::fs::read_text(nr_path)))
          doc.attr("add_paragraph")(glue::word::text(line));
      });
      const std::string docr_path = write_document(temp_dir, stem, "_txtr.docx", [&](py::handle doc) {
        std::string content = core::fs::read_text(r_path);
        glue::word::add_runs(doc.attr("add_paragraph")(), content);
      });

      std::string segment_info = tr::long_segment_notice(srt_written, srt_repairs);

      // From here the run ends whole: a stop waits for the move and "done".
      stop::Step handing_on;
      // The upload goes to the finished folder under its name, or, when a
      // file of that name is there already (an earlier recording of the same
      // name), under the name numbered as run folders are: nothing finished
      // is replaced. The name is taken now, so the notice can tell it.
      py::object os = m_.attr("os");
      const std::string destination_folder = core::fs::fixed_folder("/content/drive/My Drive/whisper_finished");
      os.attr("makedirs")(destination_folder, py::arg("exist_ok") = true);
      const std::string upload_path = glue::bridge::path_text(file_to_move_);
      const std::string name = core::path::basename(upload_path);
      destination_ = core::fs::claim_numbered_file(destination_folder, name);
      const std::string moved_as = core::path::basename(destination_);
      if (moved_as != name)
        segment_info += "\n" + tr::finished_under_another_name(core::fs::shown(name), core::fs::shown(moved_as));

      py::list paths;
      for (const std::string& s : {stem, json_path, srt_path, r_path, nr_path, docnr_path, docr_path})
        paths.append(glue::bridge::path_str(s));
      paths.append(py::str(segment_info));
      post("result", paths);

      // Onto the empty file that holds the name.
      m_.attr("shutil").attr("move")(file_to_move_, glue::bridge::path_str(destination_));
      destination_.clear();
      print(glue::bridge::str(file_to_move_) + " を " +
            (moved_as == name ? destination_folder : core::fs::shown(core::path::join(destination_folder, moved_as))) +
            " に移動しました");
      post("done", py::none());
      handing_on.finished();
      // A worker's process ends next and its memory goes with it: freeing the
      // model would only keep its caller, which waits for that end, waiting.
      if (stop::in_worker()) (void)model_.release();
    } catch (...) {
      // A name taken for a move that did not happen is given back.
      if (!destination_.empty()) ::unlink(destination_.c_str());
      destination_.clear();
      if (!glue::bridge::current_is_ordinary()) throw;
      report_current(kOutputFailed);
    }
  }

  py::handle m_;
  py::object queue_, file_, model_name_, computing_, lang_, beam_size_, vad_filter_, device_;
  py::object file_to_move_ = py::none();
  py::object wav_ = py::none();
  py::object total_duration_ = py::none();
  std::string wav_folder_;   // the run's own folder in the WAV folder, while it stands
  std::string destination_;  // the name taken in the finished folder, until the upload is moved there
  py::object model_ = py::none();
  py::object segments_ = py::none();
  std::shared_ptr<const core::dict::Dictionary> replacements_, dot_replacements_;
  std::vector<RawWord> words_;
  std::vector<py::object> blank_documents_;
};

}  // namespace

py::object transcribe(py::handle m, const Args& a) {
  Worker(m, a).run();
  return py::none();
}

namespace {

// The caller's environment and working directory, taken on by the worker's
// process before it runs anything: the fork server was started earlier, with
// what held then. A library loaded in the server that read its settings from
// the environment then reads them again (the Hugging Face cache and hub).
void follow_caller(py::handle environ_of_caller, py::handle cwd) {
  py::object os = py::module_::import("os");
  py::object environ = os.attr("environ");
  bool hub_settings_changed = false;
  auto note = [&](py::handle key) {
    if (core::text::startswith(glue::bridge::str(key), "HF_")) hub_settings_changed = true;
  };
  for (py::handle key : py::list(environ)) {
    if (!environ_of_caller.contains(key)) {
      note(key);
      environ.attr("__delitem__")(key);
    }
  }
  for (auto item : py::reinterpret_borrow<py::dict>(environ_of_caller)) {
    py::object now = environ.attr("get")(item.first);
    if (now.is_none() || !now.equal(item.second)) {
      note(item.first);
      environ[item.first] = item.second;
    }
  }
  os.attr("chdir")(cwd);
  py::dict modules = py::module_::import("sys").attr("modules");
  if (hub_settings_changed && modules.contains("huggingface_hub.constants"))
    py::module_::import("importlib").attr("reload")(modules["huggingface_hub.constants"]);
}

}  // namespace

py::object run_worker(py::handle m, const Args& a) {
  py::handle target = a[0];
  py::tuple args = py::reinterpret_borrow<py::tuple>(a[3]);
  // The worker has no use for the terminal: nothing it runs reads keys from it.
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::close(devnull);
  }
  // The caller holds the other end of this pipe until its call has ended.
  py::object parent = py::module_::import("multiprocessing").attr("parent_process")();
  stop::start(parent.is_none() ? -1 : py::cast<int>(parent.attr("sentinel")),
              a[4].is_none() ? 0 : py::cast<long>(a[4]));
  try {
    follow_caller(a[1], a[2]);
    // The module was imported in this process before the caller's
    // environment was taken on: its default WAV folder follows it now.
    bind_get_audio_duration(py::reinterpret_borrow<py::module_>(m));
    // tqdm guards its bars with a lock shared between processes, a named
    // semaphore that a stopped worker could not give back (the resource
    // tracker then warns at the end); the worker's one bar needs a thread lock.
    py::object bar_class = m.attr("tqdm");
    if (py::hasattr(bar_class, "set_lock"))
      bar_class.attr("set_lock")(py::module_::import("threading").attr("RLock")());
    target(*args);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    // The worker reports its own failures; this is one it could not report,
    // so the caller learns it at once rather than from the process's end.
    py::object exc = glue::bridge::current_exception_object();
    std::string text = glue::bridge::str(exc);
    const std::string reason = "the worker stopped: " + glue::bridge::str(py::type::of(exc).attr("__name__")) +
                               (text.empty() ? "" : ": " + text);
    print(reason);
    glue::bridge::print_exception(m, exc);
    args[0].attr("put")(py::make_tuple("error", reason));
  }
  return py::none();
}

}  // namespace scribe
