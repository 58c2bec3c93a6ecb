// Programs run apart from the terminal and bound to the thread that starts
// them (ffmpeg and ffprobe for the transcription).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace core::program {

// The file that runs for `name`: `name` itself when it holds a "/", else the
// first executable file of that name in the folders of PATH (the usual list
// when PATH is unset). An errno_error(ENOENT, name) when there is none.
std::string find(const std::string& name);

// A program started with
// - standard input from /dev/null, and standard output and error into pipes
//   that its starter reads: it never reads the terminal, never changes its
//   settings and never writes to it;
// - a session of its own: no controlling terminal, so neither a key nor
//   Ctrl+C nor the shell's job control reaches it;
// - no blocked signal, and SIGINT, SIGTERM, SIGQUIT and SIGPIPE handled by
//   default, whatever its starter blocked or ignored;
// - SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG), however
//   that thread's process ends: it never outlives its starter.
// The object ends (SIGKILL) and reaps a program still running when it goes.
class Program {
 public:
  // argv[0] is looked up with find(); an errno_error when the program cannot
  // be started.
  explicit Program(const std::vector<std::string>& argv);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Takes in its output until it has ended, or for at most `seconds` (a
  // negative number: no limit). True once it has ended; it is then not yet
  // reaped, so its pid names no other process until finish().
  bool wait(double seconds = -1);
  // Waits for its end (as wait() does) and reaps it: its exit code, or minus
  // the signal that ended it.
  int finish();
  // Ends it at once (SIGKILL) and reaps it.
  void kill();
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void read_available(int timeout_ms);
  bool exited();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int pidfd_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
};

}  // namespace core::program
