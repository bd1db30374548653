#include "base/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/os_error.h"

namespace base {

namespace fs = std::filesystem;

namespace {

// As the system itself gives up on a chain of links (ELOOP).
constexpr int MAX_LINKS = 40;

// "path" or, for a link, "path → target", as the messages name an output.
std::string shown(const fs::path& path, const fs::path& target) {
  return target == path ? path.string() : path.string() + " → " + target.string();
}

// Why an existing thing at the target is not an output, or nothing when it is a regular file.
std::optional<std::string> refusal(const struct stat& st, const fs::path& path,
                                   const fs::path& target) {
  const std::string where = shown(path, target);
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "出力先がフォルダです。ファイル名を指定してください: " + where;
  if (S_ISLNK(st.st_mode))
    return "出力先のシンボリックリンクをたどれません（輪になっています）: " + where;
  const char* kind = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "デバイス"
                     : S_ISFIFO(st.st_mode)                     ? "FIFO（名前付きパイプ）"
                     : S_ISSOCK(st.st_mode)                     ? "ソケット"
                                            : "普通のファイルではないもの";
  return std::string("出力先が") + kind + "なので書き出しません（普通のファイルか新しい名前だけに" +
         "書き出せます）: " + where;
}

fs::path folder_of(const fs::path& target) {
  fs::path dir = target.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// The absolute place of a name, links in its existing folders resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path out = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : out;
}

}  // namespace

fs::path output_target(const fs::path& path) {
  fs::path p = path;
  for (int i = 0; i < MAX_LINKS; ++i) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

void check_output_path(const fs::path& path) {
  const fs::path target = output_target(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0)
    if (auto why = refusal(st, path, target)) throw ProcessingError(*why);
  const fs::path dir = folder_of(target);
  if (::stat(dir.c_str(), &st) != 0)
    throw ProcessingError("出力先のフォルダがありません: " + dir.string());
  if (!S_ISDIR(st.st_mode))
    throw ProcessingError("出力先のフォルダがありません（フォルダではなくファイルです）: " +
                          dir.string());
  // Whether a file can be made there is learnt by making one: permissions alone do not tell
  // (a read-only disk, a full one, an immutable folder, rights granted by the system's rules).
  std::string probe = (dir / ".vemidrak_probe_XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    const int err = errno;
    const std::string line = "出力先のフォルダに書き込めません: " + dir.string();
    throw ProcessingError(err == ENOENT ? line : with_os_reason(line, err));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

void rename_into_place(const fs::path& tmp, const fs::path& path, const std::string& failed) {
  const fs::path target = output_target(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0)
    if (auto why = refusal(st, path, target)) throw ProcessingError(*why);
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    throw ProcessingError(with_os_reason(failed, errno));
}

bool same_output(const fs::path& a, const fs::path& b) {
  const fs::path ta = output_target(a), tb = output_target(b);
  struct stat sa {
  }, sb{};
  const bool a_exists = ::stat(ta.c_str(), &sa) == 0, b_exists = ::stat(tb.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists != b_exists) return false;
  return resolved(ta) == resolved(tb);
}

void check_distinct_outputs(const std::vector<NamedOutput>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (same_output(outputs[i].path, outputs[j].path))
        throw InputError("「" + outputs[i].name + "」と「" + outputs[j].name +
                         "」が同じファイルになっています。別々の名前にしてください: " +
                         outputs[j].path.string());
}

}  // namespace base
