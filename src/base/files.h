#pragma once
/// Files: whole-file reads, writes that never leave a half-written file, scoped temporary
/// files and folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

namespace fs = std::filesystem;

/// Largest text file the tools read (settings, scripts, timelines, sound lists): far above any
/// real one, small enough that a wrong file named by mistake costs nothing.
inline constexpr uint64_t MAX_TEXT_FILE_BYTES = 16u << 20;

/// The whole file as bytes, when it is a regular file of at most `max_bytes`. A FIFO, a device
/// or a folder is refused without being read or waited on. Throws ProcessingError naming the
/// file when it cannot be read.
std::string read_file(const fs::path& path, uint64_t max_bytes = MAX_TEXT_FILE_BYTES);

/// The limit as the messages say it ("16 MB").
std::string size_limit_text(uint64_t max_bytes);

/// Writes the bytes to a fresh temporary file beside `path` and renames it over `path` in one
/// step, so a reader sees the old file or the new one, never a part. A symbolic link is
/// followed and the file it points to replaced (the link stays); an output that
/// base::check_output_path refuses (a device, a FIFO, a socket, a folder) is left as it is.
/// Throws ProcessingError.
void write_file_atomic(const fs::path& path, std::string_view data);

/// Gives the file the permissions a newly created file normally gets (0666 less the umask);
/// temporary files start private.
void apply_default_permissions(const fs::path& path);

/// The system's temporary folder (honours TMPDIR).
fs::path temp_dir();

/// A new empty file with a unique name in `dir` (the temporary folder by default), deleted when
/// the object goes out of scope unless released.
class TempFile {
 public:
  explicit TempFile(std::string_view suffix = "", const fs::path& dir = {},
                    std::string_view prefix = "vemidrak_");
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }
  /// Keep the file: the destructor no longer deletes it.
  fs::path release();
  /// Delete the file now (no error when it is already gone).
  void remove();

 private:
  fs::path path_;
};

/// Deletes every TempFile that still exists in this process. For the moment a program ends
/// while another of its threads still holds some.
void remove_live_temp_files();

/// A new empty folder, deleted with its contents when the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "vemidrak_");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

/// An open, already unlinked file in the temporary folder (for a child's error output).
/// Returns a file descriptor the caller owns (see UniqueFd).
int anonymous_temp_fd();

/// A file descriptor closed on scope exit.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// Everything readable from the descriptor, from its start.
std::string read_all_from_start(int fd);

}  // namespace base
