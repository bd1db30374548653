// vemidrak-docgen: writes a command's manual page or bash completion from the option table
// that prints its --help. Run by the build, not installed.
//   vemidrak-docgen man|bash COMMAND VERSION DATE OUTPUT
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "apps/bubble_tool.h"
#include "apps/command_doc.h"
#include "apps/video_cli.h"
#include "apps/window_args.h"

namespace {

// What the table cannot say: the description of each command and the files it uses.
apps::CommandDoc described(const std::string& command) {
  apps::CommandDoc doc;
  if (command == "vemidrak") {
    // Assigning replaces whatever paragraphs the table's doc had.
    doc = apps::window_command_doc();
    doc.paragraphs = {
        "マンガのページ（P001.jpg のようなページ画像のフォルダや PDF）から、ページをめくる縦型の "
        "MP4 動画を作るウィンドウを開きます。見本を見ながら、選ぶページ・秒数・めくり方・カード・"
        "音楽・効果音・読み上げ音声を決めて書き出します。",
        "フォルダや PDF を指定すると、それを素材に選んで使う状態で開きます（ファイルマネージャの"
        "「開く」から渡されるのと同じ）。指定しなかったほうの素材は使わない状態になり、ほかの設定は"
        "設定ファイルのままです。",
        "--selftest の結果は VEMIDRAK_SELFTEST_OUT にファイル名を入れておくと、そのファイルにも"
        "書かれます。",
    };
    doc.files = {
        "~/.config/vemidrak/vemi_drak_settings.json: ウィンドウの設定。XDG_CONFIG_HOME が"
        "あれば $XDG_CONFIG_HOME/vemidrak/ に置く。以前の版が ~/Tavrinex/ に残した設定は、"
        "最初の起動でここへ移す",
        "/usr/share/vemidrak/fonts/: ここに GenEiAntiqueNv6-M.ttf を置くと、カードの標準の"
        "フォントになる（置かなければ Noto Sans CJK JP）",
    };
  } else if (command == "vemidrak-video") {
    doc = video::command_doc();
    // Inserted at the front, so command_doc's own paragraph (the --out footer) stays after the
    // description.
    doc.paragraphs.insert(
        doc.paragraphs.begin(),
        {"マンガのページ（画像フォルダの P001.jpg のようなページ画像や PDF のページ）から、"
         "ページをめくる縦型の MP4 動画を作ります。使うページ・動画の長さ・注意と警告を表示して"
         "から書き出し、最後に出力したファイルのパスを表示します。動画の書き出しには ffmpeg を"
         "使います。",
         "終了コードは、成功で 0、引数の誤りで 2、そのほかの失敗で 1、Ctrl+C で中断したときは "
         "130、SIGTERM では 143 です。失敗や中断で、作りかけの動画は残りません。"});
    doc.files = {
        "~/.config/vemidrak/vemi_drak_settings.json: ウィンドウの設定ファイル。--settings に"
        "指定すると、ウィンドウと同じ設定で始める"};
  } else if (command == "vemidrak-typeset") {
    doc = typeset::command_doc();
    doc.paragraphs = {
        "マゼンタで塗った空のフキダシを白く消し、script.yaml のセリフを読む順に1つずつ、縦書きで"
        "入るいちばん大きな文字で流し込みます。--image で1枚、--image-dir でフォルダの "
        "P001.jpg などをまとめて処理します。",
        "終了コードは、1ページでも写植できれば 0、1ページもできないか失敗したときは 1、引数の"
        "誤りで 2 です。"};
  } else {
    // The command name becomes the exception text, printed by main as "unknown <name>".
    throw std::invalid_argument(command);
  }
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly five arguments after the program name.
  if (argc != 6) {
    std::fprintf(stderr, "usage: vemidrak-docgen man|bash COMMAND VERSION DATE OUTPUT\n");
    return 2;
  }
  const std::string what = argv[1];
  std::string text;
  try {
    // The command is looked up before the output kind, so when both are wrong the command is
    // named.
    const apps::CommandDoc doc = described(argv[2]);
    if (what == "man")
      text = apps::man_page(doc, argv[3], argv[4]);
    else if (what == "bash")
      text = apps::bash_completion(doc);
    else
      throw std::invalid_argument(what);
  } catch (const std::exception& e) {
    // An unknown command or kind exits 2, like a wrong argument count.
    std::fprintf(stderr, "vemidrak-docgen: unknown %s\n", e.what());
    return 2;
  }
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream out(argv[5], std::ios::binary);
  out << text;
  out.close();
  // Checked after close, so a file that could not be opened, written or flushed all end in status
  // 1.
  if (!out) {
    std::fprintf(stderr, "vemidrak-docgen: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
