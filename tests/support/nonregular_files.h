#pragma once
// Things that are not regular files, made by a test in its own folder so that no system file is
// ever at stake: a device node, a FIFO, a unix socket; and a folder in which no file can be
// created even by root. Each maker returns "" when it made the thing, else why it could not
// (the test then skips that case and says so). And a snapshot of a folder, to show that a
// refused run changed nothing.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "base/files.h"

namespace testing_support {

// A character device with the numbers of the system's null device (1, 3), at `path`.
inline std::string make_device(const std::filesystem::path& path) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    return std::string("mknod: ") + std::generic_category().message(errno);
  return "";
}

inline std::string make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0666) != 0)
    return std::string("mkfifo: ") + std::generic_category().message(errno);
  return "";
}

// A unix socket bound to `path`; the socket itself is closed, its name stays.
inline std::string make_socket(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof addr.sun_path) return "socket path too long";
  name.copy(addr.sun_path, name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return std::string("socket: ") + std::generic_category().message(errno);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  return bound == 0 ? "" : std::string("bind: ") + std::generic_category().message(err);
}

// A new folder at `path` that takes no new file, even from root (who passes over permission
// bits): a read-only tmpfs mounted on it, else the folder made immutable. Undone on scope exit.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
      mounted_ = true;
      return;
    }
    const std::string mount_error = std::generic_category().message(errno);
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    if (!immutable_)
      skip_reason_ = "no read-only folder: mount (" + mount_error +
                     ") and the immutable attribute both refused";
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (immutable_) {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // "" when the folder is read-only, else why it could not be made so.
  const std::string& skip_reason() const { return skip_reason_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false, immutable_ = false;
  std::string skip_reason_;
};

// Every name under `dir` with what it is, links not followed: "link to …", "file " and the
// bytes, "folder", or "special" and the type; for checking that a run changed nothing.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const fs::file_status st = e.symlink_status();
    out[fs::relative(e.path(), dir).string()] =
        fs::is_symlink(st)        ? "link to " + fs::read_symlink(e).string()
        : fs::is_regular_file(st) ? "file " + base::read_file(e, uint64_t(1) << 30)
        : fs::is_directory(st)    ? "folder"
                                  : "special " + std::to_string(int(st.type()));
  }
  return out;
}

}  // namespace testing_support
