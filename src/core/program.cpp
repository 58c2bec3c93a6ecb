#include "core/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/errors.hpp"

extern char** environ;

namespace core::program {

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// fd moved above the standard streams (closed on exec, as every fd here), so
// that putting the child's streams in place never overwrites another one.
int above_std(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) throw errno_error(err, "");
  return moved;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string find(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(begin, end - begin);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (!name.empty() && is_executable_file(candidate)) return candidate;
    begin = end + 1;
  }
  throw errno_error(ENOENT, name);
}

Program::Program(const std::vector<std::string>& argv) {
  if (argv.empty()) throw value_error("no program to run");
  const std::string file = find(argv[0]);
  // Everything the child uses is made before the fork: between fork and exec
  // it makes system calls only (another thread may hold the allocator's lock).
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char** env = environ;
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  int devnull = -1;
  auto close_all = [&]() {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1], &devnull}) close_fd(*fd);
  };
  try {
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
      throw errno_error(errno, "");
    devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0) throw errno_error(errno, "/dev/null");
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1], &devnull}) *fd = above_std(*fd);
  } catch (...) {
    close_all();
    throw;
  }
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigset_t none;
  ::sigemptyset(&none);
  const pid_t starter = ::getpid();

  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Its starter may have ended before the line above took effect.
    if (::getppid() != starter) ::_exit(127);
    ::setsid();
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) ::sigaction(sig, &by_default, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file.c_str(), args.data(), env);
    int e = errno;
    ssize_t written = ::write(report[1], &e, sizeof e);
    (void)written;
    ::_exit(127);
  }
  if (pid < 0) {
    int e = errno;
    close_all();
    throw errno_error(e, argv[0]);
  }
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  close_fd(devnull);
  // The report pipe closes on exec, or carries the errno of a failed exec.
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    finish();
    throw errno_error(exec_error, argv[0]);
  }
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
}

Program::~Program() {
  try {
    kill();
  } catch (...) {
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(pidfd_);
}

// Reads what its pipes hold, waiting up to timeout_ms (negative: no limit)
// for output or its end. Without a pidfd its end is looked for every 50 ms.
void Program::read_available(int timeout_ms) {
  pollfd fds[3];
  int n = 0;
  for (int fd : {out_fd_, err_fd_, pidfd_})
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
  if (pidfd_ < 0 && (timeout_ms < 0 || timeout_ms > 50)) timeout_ms = 50;
  if (::poll(fds, n, timeout_ms) <= 0) return;
  char buf[65536];
  for (int i = 0; i < n; ++i) {
    if (fds[i].fd == pidfd_ || fds[i].revents == 0) continue;
    int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
    std::string& into = fds[i].fd == out_fd_ ? out_ : err_;
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0)
      into.append(buf, static_cast<size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
      close_fd(fd);
  }
}

bool Program::exited() {
  if (reaped_) return true;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    return true;  // reaped elsewhere (SIGCHLD ignored): it has ended all the same
  }
  return info.si_pid == pid_;
}

bool Program::wait(double seconds) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  while (true) {
    if (exited()) {
      // What it wrote before its end is in the pipes still.
      while (out_fd_ >= 0 || err_fd_ >= 0) {
        const size_t before = out_.size() + err_.size();
        const int out_open = out_fd_, err_open = err_fd_;
        read_available(0);
        if (out_.size() + err_.size() == before && out_fd_ == out_open && err_fd_ == err_open) break;
      }
      return true;
    }
    int timeout_ms = -1;
    if (seconds >= 0) {
      const double left = seconds - std::chrono::duration<double>(clock::now() - start).count();
      if (left <= 0) return false;
      timeout_ms = static_cast<int>(left * 1000) + 1;
    }
    if (out_fd_ < 0 && err_fd_ < 0 && pidfd_ < 0) {
      ::usleep(static_cast<useconds_t>(1000 * (timeout_ms < 0 || timeout_ms > 10 ? 10 : timeout_ms)));
    } else {
      read_available(timeout_ms);
    }
  }
}

int Program::finish() {
  if (!reaped_) {
    wait();
    int st = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &st, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    else
      status_ = -SIGKILL;  // reaped elsewhere: how it ended is not known
    reaped_ = true;
    close_fd(pidfd_);
  }
  return status_;
}

void Program::kill() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  finish();
}

}  // namespace core::program
