#pragma once
/// Child processes without a shell: arguments are passed as a list, never parsed.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"

namespace base {

/// Ignores SIGPIPE for the whole process, so that writing to a child that has died is an
/// error (EPIPE) rather than the end of the program. Safe to call more than once.
void ignore_sigpipe();

/// The children of one piece of background work, so that the work can be ended from another
/// thread although it waits for a child deep inside a library call: every child started on a
/// thread while a Scope of the group is there belongs to the group, and stop() kills those
/// running and every one started after it (the work then fails where it waits for them).
class ChildGroup {
 public:
  /// The group of the children started on this thread while it lives.
  class Scope {
   public:
    explicit Scope(std::shared_ptr<ChildGroup> group);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<ChildGroup> previous_;
  };

  void stop();
  bool stopped();

 private:
  friend class Subprocess;
  void add(int pid);
  void remove(int pid);

  std::mutex mu_;
  std::set<int> pids_;    // GUARDED_BY(mu_)
  bool stopped_ = false;  // GUARDED_BY(mu_)
};

/// One running child. The child's standard input is a pipe when `pipe_stdin` is set (else
/// /dev/null); its standard output and error go to the given descriptors (-1: /dev/null).
/// The destructor kills and reaps a child that is still running, so no zombie is left.
class Subprocess {
 public:
  struct Launch {
    std::vector<std::string> argv;
    bool pipe_stdin = false;
    int stdout_fd = -1;
    int stderr_fd = -1;
    /// Start the child in a process group of its own, so a Ctrl+C at the terminal reaches
    /// only this program, which then stops the child itself.
    bool new_process_group = false;
    /// The child may outlive the program (a file manager it opened): kill_live_children()
    /// leaves it alone.
    bool outlives_app = false;
  };
  /// Throws ProcessingError when the program cannot be started.
  explicit Subprocess(const Launch& launch);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  /// Writes all bytes to the child's input. Returns false when the child is gone (broken pipe).
  bool write(const void* data, size_t size);
  /// Hands all bytes to the child's input without copying them (vmsplice): the pipe refers to
  /// the caller's memory until the child reads it. The bytes must therefore stay unchanged until
  /// the child has read them, which is certain once input_capacity() further bytes have gone
  /// into the pipe after them, provided the child copies what it reads (read(2), as ffmpeg
  /// does). Falls back to copying where the kernel refuses. Returns false when the child is gone.
  bool splice(const void* data, size_t size);
  /// The most bytes the child's input pipe holds at once (0 without a pipe).
  size_t input_capacity() const;
  /// Closes the child's input (end of file for the child).
  void close_stdin();
  /// Waits for the child; returns its exit status (128 + signal when killed).
  int wait();
  /// Waits at most `timeout`; the status, or nothing when the child still runs.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  /// Sends SIGKILL (when still running).
  void kill();
  int pid() const { return pid_; }

 private:
  /// Takes the child, which has ended but is not reaped yet, out of its group and the live
  /// children, so that nothing signals its pid once it may belong to another process.
  void untrack();
  int pid_ = -1;
  bool tracked_ = false;
  std::shared_ptr<ChildGroup> group_;  // the group it was started in, if any
  UniqueFd stdin_;
  UniqueFd pidfd_;
  std::optional<int> status_;
};

/// Kills every child of this process that is still running (except those launched with
/// `outlives_app`). For the moment a program ends while another of its threads still runs one.
void kill_live_children();

struct RunResult {
  int status = -1;  ///< exit status (128 + signal); -1 when it timed out or did not start
  bool timed_out = false;
  bool started = false;
  std::string output;  ///< standard output and error together, as bytes
};

/// Runs a program to the end (killed after `timeout`), collecting its output.
RunResult run_capture(const std::vector<std::string>& argv,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

/// Finds a program on the search path (PATH, or the given PATH-style list); empty when absent.
std::string which(const std::string& name);
std::string which(const std::string& name, const std::string& search_path);

}  // namespace base
