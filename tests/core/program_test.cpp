// Programs run apart from the terminal: their output, their session, their
// signals, and their end with the thread that started them.
#include <doctest/doctest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "core/program.hpp"

using core::program::Program;

TEST_CASE("output, errors and exit code are the program's; its input is empty") {
  // wc -c reads the program's input and prints 0, so its input is empty, and exit 3 comes back
  // from finish.
  Program p({"sh", "-c", "echo out; echo err >&2; wc -c; exit 3"});
  CHECK(p.wait());
  CHECK(p.finish() == 3);
  CHECK(p.out() == "out\n0\n");
  CHECK(p.err() == "err\n");
}

TEST_CASE("output larger than a pipe holds is taken in while the program runs") {
  // A million bytes is more than a pipe buffer holds; if output were read only after exit, the
  // program would block writing and finish would never return.
  Program p({"head", "-c", "1000000", "/dev/zero"});
  CHECK(p.finish() == 0);
  CHECK(p.out().size() == 1000000);
}

TEST_CASE("the program leads a session of its own") {
  // Field 6 of /proc/self/stat is the session; cut runs in the shell's.
  Program p({"sh", "-c", "cut -d' ' -f6 /proc/self/stat"});
  CHECK(p.finish() == 0);
  // The session id cut prints equals the started program's pid, which holds only if that program
  // leads a new session.
  CHECK(p.out() == std::to_string(p.pid()) + "\n");
}

TEST_CASE("signals its starter blocks or ignores reach the program") {
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // SIGTERM is blocked and SIGINT ignored in the test process, yet each signal still ends the
  // program, and finish reports death by signal as the negated signal number.
  pthread_sigmask(SIG_BLOCK, &term, &before);
  struct sigaction ignore {
  }, old_int{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  for (int sig : {SIGTERM, SIGINT}) {
    CAPTURE(sig);
    Program p({"sleep", "30"});
    CHECK_FALSE(p.wait(0.05));  // still running
    ::kill(p.pid(), sig);
    CHECK(p.finish() == -sig);
  }
  // Restores SIGINT's handling and the thread's signal mask so later tests run as before.
  sigaction(SIGINT, &old_int, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_CASE("the program ends when the thread that started it ends") {
  std::unique_ptr<Program> p;
  // The thread creates the Program and exits at once; the program must end within 10 seconds,
  // killed by SIGKILL, though nobody called kill.
  std::thread([&] { p = std::make_unique<Program>(std::vector<std::string>{"sleep", "30"}); }).join();
  CHECK(p->wait(10));
  CHECK(p->finish() == -SIGKILL);
}

TEST_CASE("kill ends it at once; a program that is gone is found missing") {
  Program p({"sleep", "30"});
  p.kill();
  CHECK(p.finish() == -SIGKILL);
  // Both a name looked up on the path and an absolute path that do not exist make the constructor
  // throw core::Error carrying ENOENT.
  for (const char* name : {"no-such-program-anywhere", "/no/such/program"}) {
    CAPTURE(name);
    try {
      Program missing({name});
      FAIL("started");
    } catch (const core::Error& e) {
      CHECK(e.err_no() == ENOENT);
    }
  }
}
