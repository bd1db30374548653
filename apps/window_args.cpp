#include "apps/window_args.h"

#include <filesystem>
#include <system_error>

namespace apps {

namespace fs = std::filesystem;

namespace {

bool ends_with_pdf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".pdf";
}

}  // namespace

WindowArgs parse_window_args(const std::vector<std::string>& args) {
  WindowArgs w;
  for (const std::string& a : args) {
    if (a == SELFTEST_SWITCH) {
      w.selftest = true;
    } else if (a == VERSION_SWITCH) {
      w.version = true;
    } else if (!a.empty() && a[0] == '-') {
      continue;
    } else {
      std::error_code ec;
      const fs::path p = fs::absolute(a, ec).lexically_normal();
      if (!ec && w.folder.empty() && fs::is_directory(p, ec))
        w.folder = p.string();
      else if (!ec && w.pdf.empty() && ends_with_pdf(a) && fs::is_regular_file(p, ec))
        w.pdf = p.string();
      else
        w.unused.push_back(a);
    }
  }
  w.version = w.version && !w.selftest;  // the self-test wins wherever its switch stands
  return w;
}

CommandDoc window_command_doc() {
  CommandDoc doc;
  doc.name = "vemidrak";
  doc.summary = "マンガのページからページめくり動画を作るウィンドウ";
  doc.synopsis = "[フォルダ] [PDF] [--selftest] [--version]";
  doc.arguments = {
      {{"フォルダ"},
       "フォルダ",
       "ページ画像（P001.jpg など）のフォルダ。素材の「画像フォルダ」に選び、使う状態で開く（既定: "
       "設定ファイルのまま）",
       true},
      {{"PDF"},
       "PDF",
       "PDF ファイル（拡張子 .pdf）。素材の「PDF」に選び、使う状態で開く（既定: "
       "設定ファイルのまま）",
       true},
      {{SELFTEST_SWITCH},
       "",
       "ウィンドウを開かずに自己診断をして、結果を終了コードにする（0 で合格、1 で失敗あり）"},
      {{VERSION_SWITCH}, "", "バージョンを表示して終わる"},
  };
  return doc;
}

}  // namespace apps
