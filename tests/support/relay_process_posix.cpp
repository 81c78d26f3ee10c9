/*
 * Starts one child with both of its outputs on pipes, reads them to their end and then collects
 * its exit status. The order matters: the parent gives up its write ends after the spawn and
 * before reading, or the end of output would never come. Waiting comes last, since a child with a
 * full pipe can't exit until someone reads it.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/relay_process.h"

extern char** environ;

namespace plomir::testing {
namespace {

// Both pipes are watched together, because reading one to its end first would hang once the child
// filled the other. Closes both descriptors when their streams end.
void drain(int outFd, int errFd, ProcessResult& result) {
  pollfd watched[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor, so a finished stream can keep its slot. Any event leads
      // to a read, as a hang-up may come without POLLIN.
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(watched[i].fd);
        watched[i].fd = -1;
        --open;
      }
    }
  }
}

StartRefused refused(const char* call, int error) {
  return StartRefused(std::string(call) + " failed: " + std::strerror(error));
}

// The pointers lead into the strings themselves, so `texts` must stay alive and unchanged while
// they are used. The null at the end is what the spawn call stops at.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the spawn attributes for one start.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

// posix_spawn, not fork: the tests start relays from many threads at once, and after fork in
// a threaded process only async-signal-safe calls are allowed. Every pipe end is
// close-on-exec, so a child holds only its own output ends (dup2 clears the flag on 1 and 2).
ProcessResult runProcessOnce(const ProcessStart& start) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw refused("pipe2", errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, as close may overwrite errno.
    int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    throw refused("pipe2", error);
  }
  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err[1], 2);
  if (!start.workingFolder.empty())
    ::posix_spawn_file_actions_addchdir_np(actions.get(), start.workingFolder.c_str());

  std::vector<std::string> words = start.wrapper;
  words.push_back(start.program);
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
  std::vector<std::string> environment = changedEnvironment(inherited, start.environment);
  std::vector<char*> argv = pointersTo(words);
  std::vector<char*> envp = pointersTo(environment);

  pid_t child = 0;
  // The result is the error number itself; errno is not used. With a wrapper, argv[0] is the
  // wrapper's program.
  int spawned = ::posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), envp.data());
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw refused("posix_spawnp", spawned);
  }
  ProcessResult result;
  drain(out[0], err[0], result);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gets 128 plus its number, as shells report it: signal 9 gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace plomir::testing
