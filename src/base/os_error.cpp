#include "base/os_error.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace base {

std::string os_reason(int err) {
  switch (err) {
    case ENOSPC:
      return "ディスクの空きが足りません";
#ifdef EDQUOT
    case EDQUOT:
      return "ディスクの使用量の上限を超えました";
#endif
    case EFBIG:
      return "ファイルの大きさの上限を超えました";
    case EACCES:
    case EPERM:
      return "権限がありません";
    case EROFS:
      return "書き込めない場所です（読み出し専用）";
    case ENOENT:
      return "見つかりません";
    case ENOTDIR:
      return "途中の名前がフォルダではありません";
    case EISDIR:
      return "フォルダです";
    case EEXIST:
      return "同じ名前のものがあります";
    case ENAMETOOLONG:
      return "名前が長すぎます";
    case EMFILE:
    case ENFILE:
      return "開いているファイルが多すぎます";
    case EIO:
      return "読み書きに失敗しました（ディスクか接続の不具合）";
    case EXDEV:
      return "別のドライブへは移せません";
    case ENOMEM:
      return "メモリが足りません";
    case EBUSY:
    case ETXTBSY:
      return "使用中です";
    default:
      return {};
  }
}

std::string with_os_reason(const std::string& line, int err) {
  const std::string reason = os_reason(err);
  if (!reason.empty()) return line + "（" + reason + "）";
  if (err == 0) return line;
  return line + "\n" + std::generic_category().message(err);
}

}  // namespace base
