#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/os_error.h"
#include "base/output_path.h"

namespace base {
namespace {

std::string name_of(const fs::path& p) { return p.filename().string(); }

// The TempFiles that exist now, for remove_live_temp_files. Never destroyed: a thread may
// still remove its files while the program exits.
struct LiveFiles {
  std::mutex mu;
  std::set<fs::path> paths;  // guarded by mu
};
LiveFiles& live() {
  static LiveFiles* l = new LiveFiles;
  return *l;
}

void track(const fs::path& p) {
  std::lock_guard<std::mutex> lock(live().mu);
  live().paths.insert(p);
}

void untrack(const fs::path& p) {
  std::lock_guard<std::mutex> lock(live().mu);
  live().paths.erase(p);
}

// mkstemps on "<dir>/<prefix>XXXXXX<suffix>"; returns the open descriptor and fills `out`.
int make_unique_file(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                     fs::path& out) {
  std::string templ = (dir / (std::string(prefix) + "XXXXXX")).string() + std::string(suffix);
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0)
    throw ProcessingError(with_os_reason("一時ファイルを作れません: " + dir.string(), errno));
  out = fs::path(buf.data());
  return fd;
}

// The process's umask, read without changing it (umask(2) alone would race with other threads).
mode_t current_umask() {
  std::string status;
  UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char buf[4096];
  ssize_t n;
  while (fd && (n = ::read(fd.get(), buf, sizeof buf)) > 0) status.append(buf, n);
  size_t at = status.find("Umask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtol(status.c_str() + at + 6, nullptr, 8));
}

}  // namespace

std::string size_limit_text(uint64_t max_bytes) {
  if (max_bytes >= (1u << 30) && max_bytes % (1u << 30) == 0)
    return std::to_string(max_bytes >> 30) + " GB";
  if (max_bytes >= (1u << 20)) return std::to_string(max_bytes >> 20) + " MB";
  if (max_bytes >= (1u << 10)) return std::to_string(max_bytes >> 10) + " KB";
  return std::to_string(max_bytes) + " バイト";
}

std::string read_file(const fs::path& path, uint64_t max_bytes) {
  const std::string cannot = "ファイルを読めません: " + name_of(path);
  const std::string not_a_file =
      "ファイルを読めません（普通のファイルではありません）: " + name_of(path);
  const std::string too_large =
      "ファイルが大きすぎます（" + size_limit_text(max_bytes) + " まで）: " + name_of(path);
  // Looked at before it is opened: opening a FIFO waits for a writer, and opening a device
  // can do things of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw ProcessingError(cannot);
  if (!S_ISREG(st.st_mode)) throw ProcessingError(S_ISDIR(st.st_mode) ? cannot : not_a_file);
  if (static_cast<uint64_t>(st.st_size) > max_bytes) throw ProcessingError(too_large);
  // Non-blocking in case the name was replaced by a FIFO in between; checked again once open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) throw ProcessingError(cannot);
  if (::fstat(fd.get(), &st) != 0) throw ProcessingError(cannot);
  if (!S_ISREG(st.st_mode)) throw ProcessingError(S_ISDIR(st.st_mode) ? cannot : not_a_file);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ProcessingError(cannot);
    }
    if (n == 0) break;
    // A file that grows while it is read (or says it is smaller than it is) stops at the limit.
    if (out.size() + static_cast<size_t>(n) > max_bytes) throw ProcessingError(too_large);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void write_file_atomic(const fs::path& path, std::string_view data) {
  // A link is followed: the file it points to is replaced, beside which the new one is written.
  const fs::path target = output_target(path);
  check_output_path(path);  // a device, a FIFO or a socket is refused before anything is written
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  fs::path tmp;
  UniqueFd fd(make_unique_file(dir, "." + name_of(target) + ".", ".tmp", tmp));
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd.get()) == 0;
  // New files get the usual permissions rather than mkstemp's 0600.
  ::fchmod(fd.get(), 0666 & ~current_umask());
  ok = (::close(fd.release()) == 0) && ok;
  const std::string failed = "ファイルを書き込めません: " + path.string();
  if (!ok) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw ProcessingError(with_os_reason(failed, err));
  }
  try {
    rename_into_place(tmp, path, failed);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

void apply_default_permissions(const fs::path& path) {
  ::chmod(path.c_str(), 0666 & ~current_umask());
}

fs::path temp_dir() {
  // TMPDIR as given, even when unusable: creating a file there then fails with a clear
  // message instead of silently writing elsewhere.
  const char* env = std::getenv("TMPDIR");
  return env && *env ? fs::path(env) : fs::path("/tmp");
}

TempFile::TempFile(std::string_view suffix, const fs::path& dir, std::string_view prefix) {
  UniqueFd fd(make_unique_file(dir.empty() ? temp_dir() : dir, prefix, suffix, path_));
  track(path_);
}

TempFile::~TempFile() { remove(); }

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

fs::path TempFile::release() {
  fs::path p = std::move(path_);
  path_.clear();
  if (!p.empty()) untrack(p);
  return p;
}

void TempFile::remove() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
    untrack(path_);
    path_.clear();
  }
}

void remove_live_temp_files() {
  std::lock_guard<std::mutex> lock(live().mu);
  for (const fs::path& p : live().paths) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  live().paths.clear();
}

TempDir::TempDir(std::string_view prefix) {
  std::string templ = (temp_dir() / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data()))
    throw ProcessingError(
        with_os_reason("一時フォルダを作れません: " + temp_dir().string(), errno));
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

int anonymous_temp_fd() {
  int fd = ::open(temp_dir().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  fs::path p;
  fd = make_unique_file(temp_dir(), "vemidrak_", ".log", p);
  ::unlink(p.c_str());
  return fd;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string read_all_from_start(int fd) {
  std::string out;
  char buf[1 << 14];
  off_t off = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return out;
}

}  // namespace base
