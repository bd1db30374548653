#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/os_error.h"

extern char** environ;

namespace base {
namespace {

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The children that are running now, for kill_live_children. Never destroyed: a thread may
// still end a child while the program exits.
struct LiveChildren {
  std::mutex mu;
  std::set<pid_t> pids;  // guarded by mu
};
LiveChildren& live() {
  static LiveChildren* l = new LiveChildren;
  return *l;
}

// The group of the children this thread starts now (ChildGroup::Scope).
thread_local std::shared_ptr<ChildGroup> current_group;

}  // namespace

ChildGroup::Scope::Scope(std::shared_ptr<ChildGroup> group)
    : previous_(std::exchange(current_group, std::move(group))) {}

ChildGroup::Scope::~Scope() { current_group = std::move(previous_); }

void ChildGroup::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  for (int pid : pids_) ::kill(pid, SIGKILL);
}

bool ChildGroup::stopped() {
  std::lock_guard lock(mu_);
  return stopped_;
}

void ChildGroup::add(int pid) {
  std::lock_guard lock(mu_);
  if (stopped_)
    ::kill(pid, SIGKILL);  // started after stop(): it ends at once
  else
    pids_.insert(pid);
}

void ChildGroup::remove(int pid) {
  std::lock_guard lock(mu_);
  pids_.erase(pid);
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

Subprocess::Subprocess(const Launch& launch) {
  ignore_sigpipe();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int in_pipe[2] = {-1, -1};
  if (launch.pipe_stdin) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&fa);
      throw ProcessingError("子プロセスを起動できません（pipe）");
    }
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    // A larger pipe means fewer wake-ups when whole video frames go through it.
    ::fcntl(in_pipe[1], F_SETPIPE_SZ, 1 << 20);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (launch.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, launch.stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (launch.stderr_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, launch.stderr_fd, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with default signal handling (SIGPIPE included).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (launch.new_process_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = argv[0] ? ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) : ENOENT;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (in_pipe[0] >= 0) ::close(in_pipe[0]);
  if (rc != 0) {
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
    throw ProcessingError(with_os_reason(
        "プログラムを起動できません: " + (launch.argv.empty() ? std::string() : launch.argv[0]),
        rc));
  }
  pid_ = pid;
  if (!launch.outlives_app) {
    std::lock_guard<std::mutex> lock(live().mu);
    live().pids.insert(pid);
    tracked_ = true;
  }
  if (current_group) {
    group_ = current_group;
    group_->add(pid);
  }
  stdin_.reset(in_pipe[1]);
  pidfd_.reset(pidfd_open(pid));
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !status_) {
    kill();
    wait();
  }
}

bool Subprocess::write(const void* data, size_t size) {
  if (!stdin_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(stdin_.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE: the child is gone
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Subprocess::splice(const void* data, size_t size) {
  if (!stdin_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    iovec iov{const_cast<char*>(p), size};
    const ssize_t n = ::vmsplice(stdin_.get(), &iov, 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return false;  // the child is gone
      return write(p, size);             // not a pipe, or no vmsplice here: copy
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t Subprocess::input_capacity() const {
  if (!stdin_) return 0;
  const int n = ::fcntl(stdin_.get(), F_GETPIPE_SZ);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void Subprocess::close_stdin() { stdin_.reset(); }

int Subprocess::wait() {
  if (status_) return *status_;
  close_stdin();
  // Waits for the end without reaping, so that the pid, no longer anyone's once reaped, is out
  // of every list that kills (the group, the live children) before it can be reused.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  untrack();
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0) {
    if (errno != EINTR) {
      status_ = -1;
      return -1;
    }
  }
  status_ = decode_status(st);
  return *status_;
}

std::optional<int> Subprocess::wait_for(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pidfd_) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return std::nullopt;
  } else {
    // Without pidfd: poll the child's state every 10 ms.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        break;  // ended: reaped below, once out of the lists
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      ::usleep(10000);
    }
  }
  return wait();
}

void Subprocess::untrack() {
  if (tracked_) {
    std::lock_guard<std::mutex> lock(live().mu);
    live().pids.erase(pid_);
    tracked_ = false;
  }
  if (group_) {
    group_->remove(pid_);
    group_.reset();
  }
}

void kill_live_children() {
  std::lock_guard<std::mutex> lock(live().mu);
  for (pid_t pid : live().pids) ::kill(pid, SIGKILL);
}

void Subprocess::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

RunResult run_capture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  RunResult r;
  UniqueFd out(anonymous_temp_fd());
  try {
    Subprocess p({argv, false, out.get(), out.get()});
    r.started = true;
    if (timeout.count() > 0) {
      auto st = p.wait_for(timeout);
      if (!st) {
        p.kill();
        p.wait();
        r.timed_out = true;
      } else {
        r.status = *st;
      }
    } else {
      r.status = p.wait();
    }
  } catch (const ProcessingError&) {
    r.started = false;
  }
  r.output = read_all_from_start(out.get());
  return r;
}

std::string which(const std::string& name) {
  const char* path = std::getenv("PATH");
  return which(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string which(const std::string& name, const std::string& p) {
  if (name.find('/') != std::string::npos) return name;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir.push_back('.');  // (g++ 12 warns falsely on dir = ".")
    std::string cand = dir;
    cand += '/';
    cand += name;
    struct stat st {};
    if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0)
      return cand;
    start = end + 1;
  }
  return {};
}

}  // namespace base
