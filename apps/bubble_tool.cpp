#include "apps/bubble_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iomanip>
#include <new>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/image_io.h"
#include "base/output_path.h"
#include "base/text.h"
#include "typeset/bubbles.h"
#include "typeset/fonts.h"
#include "typeset/freetype.h"
#include "typeset/text_box.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

const cv::Vec3b DEBUG_BBOX_COLOR{255, 0, 0};
const cv::Vec3b DEBUG_BOX_COLOR{0, 160, 255};

std::string lower_extension(const fs::path& p) { return base::ascii_lower(p.extension().string()); }

// A frame `width` pixels wide drawn inward from the corners (x0, y0) and (x1, y1), both
// inclusive.
void draw_frame(cv::Mat& img, int x0, int y0, int x1, int y1, cv::Vec3b color, int width) {
  for (int k = 0; k < width && x0 + k <= x1 - k && y0 + k <= y1 - k; ++k)
    cv::rectangle(img, cv::Point(x0 + k, y0 + k), cv::Point(x1 - k, y1 - k),
                  cv::Scalar(color[0], color[1], color[2]), 1, cv::LINE_8);
}

// The number with its top-left corner at `at`, in the drawing library's plain font.
void draw_number(cv::Mat& img, int n, cv::Point at, cv::Vec3b color) {
  const std::string text = std::to_string(n);
  int baseline = 0;
  cv::Size sz = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &baseline);
  cv::putText(img, text, cv::Point(at.x, at.y + sz.height), cv::FONT_HERSHEY_SIMPLEX, 0.5,
              cv::Scalar(color[0], color[1], color[2]), 1, cv::LINE_AA);
}

// The first `n` characters, followed by "…" when the text is longer.
std::string head_of(const std::string& text, size_t n) {
  std::u32string s = base::to_u32(text);
  if (s.size() <= n) return text;
  return base::to_utf8(std::u32string_view(s).substr(0, n)) + "…";
}

std::string pad_right(const std::string& text, size_t width) {
  size_t len = base::to_u32(text).size();
  return len >= width ? text : text + std::string(width - len, ' ');
}

// The characters of the text that neither the font nor any installed fallback font has, and
// U+FFFD: a character lost before the text reached us, whatever glyph a font has for it.
std::string undrawable(const std::string& text, const std::string& font_path) {
  const FontFace face(font_path);
  std::u32string missing;
  for (char32_t c : base::to_u32(text))
    if (!base::is_space(c) && (c == 0xFFFD || !face.can_draw(c)) &&
        missing.find(c) == std::u32string::npos)
      missing.push_back(c);
  return base::to_utf8(missing);
}

}  // namespace

fs::path debug_path_for(const fs::path& output) {
  return output.parent_path() / (output.stem().string() + "_debug.png");
}

std::vector<ReportEntry> typeset(const fs::path& image, const std::vector<ScriptLine>& lines,
                                 const std::string& font_path, const fs::path& output, bool debug,
                                 bool verbose, std::ostream& out, std::ostream& err) {
  const std::string ext = lower_extension(output);
  if (ext != ".jpg" && ext != ".jpeg" && ext != ".png")
    throw base::InputError("出力ファイルの拡張子は .jpg / .jpeg / .png にしてください: " +
                           output.string());
  base::check_output_path(output);
  if (debug) base::check_output_path(debug_path_for(output));
  std::error_code ec;
  if (fs::exists(image, ec) && !fs::is_regular_file(image, ec))
    throw base::ProcessingError("画像を読み込めません（ファイルではありません）: " +
                                image.filename().string());
  // Bubbles are found and lettered in the colours the reader sees; the page is written back in
  // its own values and profile, so nothing but the lettering changes.
  base::TaggedImage stored = base::read_image_tagged(image);
  cv::Mat page = base::to_srgb(stored);
  if (stored.icc.empty()) stored.rgb.release();  // `page` holds the pixels

  BubbleDetection det = detect_bubbles(page);
  // A component over half the page is not a bubble (a page painted magenta all over, a magenta
  // background): it is neither erased nor given a line.
  const double half_page = 0.5 * static_cast<double>(page.total());
  std::vector<BubbleRegion> usable, refused;
  for (BubbleRegion& r : det.regions)
    (r.area > half_page ? refused : usable).push_back(std::move(r));
  std::vector<BubbleRegion> regions = manga_reading_order(std::move(usable));
  if (verbose)
    out << "  フキダシ検出: " << regions.size() << " 個 / セリフ: " << lines.size() << " 件\n";
  for (const BubbleRegion& r : refused)
    err << "  ✗ " << NOTE_TOO_LARGE << "（" << r.bbox.x1 - r.bbox.x0 + 1 << "×"
        << r.bbox.y1 - r.bbox.y0 + 1 << "）。元の絵のまま残します。\n";
  if (regions.size() != lines.size())
    err << "  ⚠️ 個数が一致しません（検出 " << regions.size() << " / セリフ "
        << lines.size() << "）。少ない方に合わせて流し込みます。\n";

  cv::Mat canvas = erase_area(page, det.erase_mask, std::nullopt, FILL_WHITE);
  const SizeLimits limits = size_limits_for_page(page.size());

  std::vector<ReportEntry> report;
  std::vector<const BubbleRegion*> keep;  // bubbles that get their own pixels back
  for (const BubbleRegion& r : refused) {
    report.push_back({0, {}, std::nullopt, NOTE_TOO_LARGE, {}});
    keep.push_back(&r);
  }
  const size_t n = std::min(regions.size(), lines.size());
  std::vector<std::optional<TextBoxResult>> set(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string& text = lines[i].text;
    set[i] = draw_text_in_box(canvas, regions[i].box, text, font_path, std::nullopt, false,
                              DEFAULT_TEXT_COLOR, 0, false, std::nullopt, limits);
    const int number = static_cast<int>(i) + 1;
    if (!set[i]) {
      report.push_back({number, text, std::nullopt, NOTE_TOO_SMALL, {}});
      keep.push_back(&regions[i]);
      continue;
    }
    report.push_back(
        {number, text, set[i]->size,
         std::to_string(set[i]->cols) + "列 × 最大" + std::to_string(set[i]->rows) + "字",
         undrawable(text, font_path)});
  }
  // Never leave a bubble erased and empty because its line would not fit: it keeps the magenta
  // so the page shows what is still to be done.
  for (const BubbleRegion* r : keep) unerase_bubble(canvas, page, det, *r);

  cv::Mat debug_img;
  if (debug) {
    // The page as written but without text: erased, with the kept bubbles as they were.
    debug_img = erase_area(page, det.erase_mask);
    for (const BubbleRegion* r : keep) unerase_bubble(debug_img, page, det, *r);
    for (size_t i = 0; i < n; ++i) {
      if (!set[i]) continue;
      const BubbleRegion& r = regions[i];
      draw_frame(debug_img, r.bbox.x0, r.bbox.y0, r.bbox.x1, r.bbox.y1, DEBUG_BBOX_COLOR, 2);
      draw_frame(debug_img, r.box.x, r.box.y, r.box.x + r.box.width, r.box.y + r.box.height,
                 DEBUG_BOX_COLOR, 2);
      draw_number(debug_img, static_cast<int>(i) + 1, {r.bbox.x0 + 3, r.bbox.y0 + 3},
                  DEBUG_BBOX_COLOR);
    }
  }
  det = {};
  if (stored.icc.empty()) page.release();

  base::write_image(output, base::back_to_profile(stored, page, canvas), 95, stored.icc);
  page.release();
  if (debug) {
    fs::path dp = debug_path_for(output);
    base::write_image(dp, debug_img);
    if (verbose) out << "  デバッグ画像: " << dp.string() << "\n";
  }
  if (verbose) {
    for (const ReportEntry& e : report) {
      if (e.number == 0)  // a refused component, already reported on the error stream
        continue;
      if (!e.size)
        out << "    ✗ #" << e.number << " " << NOTE_TOO_SMALL << "（消さずに残しました）: 「"
            << head_of(e.text, 22) << "」\n";
      else if (!e.missing.empty())  // set, but with boxes in place of some characters
        out << "    ⚠ #" << e.number << " " << *e.size << "px " << pad_right(e.note, 14) << " 「"
            << head_of(e.text, 22) << "」 表示できない文字: " << e.missing << "\n";
      else
        out << "    ✓ #" << e.number << " " << *e.size << "px " << pad_right(e.note, 14) << " 「"
            << head_of(e.text, 22) << "」\n";
    }
  }
  out.flush();
  return report;
}

// ---------------------------------------------------------------------------------------------
// The command

namespace {

constexpr const char* DESCRIPTION = "空フキダシに日本語を縦書きで流し込む（写植）";
constexpr const char* USAGE =
    "使い方: vemidrak-typeset (--image 画像 | --image-dir フォルダ) -y script.yaml [-p ページ] "
    "[-o 出力] [--font フォント] [--debug]";

struct OptionHelp {
  const char* names;  // as CLI11 takes them
  const char* shown;  // as the help shows them
  const char* help;
};
constexpr OptionHelp OPTION_HELP[] = {
    {"-h,--help", "-h, --help", "このヘルプを表示して終了する"},
    {"--image", "--image PATH", "フキダシをマゼンタで塗ったページ画像（1 枚）"},
    {"--image-dir", "--image-dir DIR", "画像フォルダ（P001.jpg 等をまとめて処理）"},
    {"-y,--yaml", "-y, --yaml PATH", "セリフの入った script.yaml"},
    {"-p,--page", "-p, --page N", "--image のときのページ番号（省略時はファイル名から推測）"},
    {"-o,--out", "-o, --out PATH", "出力パス（省略時は <元名>_typeset.jpg）"},
    {"--font", "--font PATH", "使用するフォントファイル"},
    {"--debug", "--debug", "検出枠を可視化した画像も出す"},
    {"--version", "--version", "バージョンを表示して終了する"},
};

std::string help_text() {
  std::ostringstream s;
  s << USAGE << "\n\n" << DESCRIPTION << "\n\nオプション:\n";
  for (const OptionHelp& o : OPTION_HELP)
    s << "  " << std::left << std::setw(20) << o.shown << "  " << o.help
      << (std::string_view(o.names) == "-y,--yaml" ? "（必須）" : "") << "\n";
  return s.str();
}

// CLI11's messages, said in Japanese for the common mistakes with the option or argument named;
// the parser's own words follow on the next line only where they tell more.
std::string usage_message(const CLI::ParseError& e) {
  std::string what = e.what();
  what = what.substr(0, what.find('\n'));
  if (dynamic_cast<const CLI::RequiredError*>(&e))
    return "--yaml（セリフの入った script.yaml）を指定してください";
  if (dynamic_cast<const CLI::ConversionError*>(&e))
    return "--page には整数を指定してください\n" + what;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
    return "「" + what.substr(0, what.find(':')) + "」の値がありません";
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const size_t c = what.rfind(": ");
    return "知らない引数があります: " + (c == std::string::npos ? what : what.substr(c + 2));
  }
  return "引数が正しくありません\n" + what;
}

struct Target {
  fs::path image;
  std::optional<int> page;
  fs::path output;
};

fs::path default_output(const fs::path& image) {
  return image.parent_path() / (image.stem().string() + "_typeset.jpg");
}

// "P*.jpg" in the folder, letter case ignored as the systems the pattern comes from do, sorted
// by path, without the outputs of earlier runs. Other image files are named in `skipped`.
struct FolderTargets {
  std::vector<Target> targets;
  std::vector<std::string> skipped;
};

FolderTargets folder_targets(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw base::InputError("画像フォルダが見つかりません: " + dir.string());
  std::vector<fs::path> files;
  FolderTargets out;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string stem = it->path().stem().string();
    const std::string ext = lower_extension(it->path());
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    if (stem.ends_with("_typeset") || stem.ends_with("_typeset_debug")) continue;
    if (name.size() >= 5 && (name[0] == 'P' || name[0] == 'p') && ext == ".jpg")
      files.push_back(it->path());
    else if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp")
      out.skipped.push_back(name);
  }
  if (ec) throw base::ProcessingError("画像フォルダを読めません: " + dir.string());
  std::sort(files.begin(), files.end());
  std::sort(out.skipped.begin(), out.skipped.end());
  for (const fs::path& f : files) out.targets.push_back({f, page_from_name(f), default_output(f)});
  return out;
}

int run(const std::string& image, const std::string& image_dir, const std::string& yaml, int page,
        const std::string& out_path, const std::string& font_opt, bool debug) {
  std::string font;
  try {
    font = find_font(font_opt);
  } catch (const base::UserError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout << "フォント: " << font << "\n";

  std::vector<Target> targets;
  if (!image.empty()) {
    std::error_code ec;
    if (!fs::exists(image, ec)) {
      std::cerr << "画像が見つかりません: " << image << "\n";
      return 1;
    }
    Target t{image, page != 0 ? std::optional<int>(page) : page_from_name(image), out_path};
    if (t.output.empty()) t.output = default_output(t.image);
    targets.push_back(t);
  } else if (!image_dir.empty()) {
    FolderTargets found = folder_targets(image_dir);
    targets = std::move(found.targets);
    if (!found.skipped.empty()) {
      std::cout << "P*.jpg ではないため使わない画像: ";
      for (size_t i = 0; i < found.skipped.size(); ++i)
        std::cout << (i ? ", " : "") << found.skipped[i];
      std::cout << "\n";
    }
    if (targets.empty())
      std::cerr << "画像フォルダに P*.jpg の画像がありません: " << image_dir << "\n";
  } else {
    std::cerr << "Error: --image か --image-dir のどちらかが必要です。\n";
    return 1;
  }

  // Every page's files are looked at before the first page is lettered.
  for (const Target& t : targets) {
    base::check_output_path(t.output);
    if (debug) base::check_output_path(debug_path_for(t.output));
  }
  int lettered = 0, not_lettered = 0;
  for (const Target& t : targets) {
    std::cout << "\n[Page " << (t.page ? std::to_string(*t.page) : "?") << "] "
              << t.image.filename().string() << std::endl;
    if (!t.page) {
      std::cerr << "  ページ番号を特定できません。--page で指定してください。" << std::endl;
      continue;
    }
    std::optional<std::vector<ScriptLine>> lines = load_page_texts(yaml, *t.page);
    if (!lines) {
      std::cerr << "  YAML に Page " << *t.page << " がありません。" << std::endl;
      continue;
    }
    for (const ReportEntry& e :
         typeset(t.image, *lines, font, t.output, debug, true, std::cout, std::cerr))
      if (!e.size) ++not_lettered;
    std::cout << "  → " << t.output.string() << std::endl;
    ++lettered;
  }
  if (not_lettered > 0) {
    std::cerr << "写植できなかったフキダシが " << not_lettered
              << " 個あります。その部分は元の絵のまま残しました。" << std::endl;
    return 1;
  }
  // A run that lettered nothing failed, whatever the reason for each page.
  if (lettered == 0) {
    std::cerr << "写植したページがありません。" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

apps::CommandDoc command_doc() {
  apps::CommandDoc doc;
  doc.name = "vemidrak-typeset";
  doc.summary = DESCRIPTION;
  const std::string usage = USAGE;
  doc.synopsis = usage.substr(usage.find(doc.name) + doc.name.size() + 1);
  for (const OptionHelp& o : OPTION_HELP) {
    apps::ArgumentDoc a;
    std::istringstream names(o.names);
    for (std::string n; std::getline(names, n, ',');) a.names.push_back(n);
    const std::string shown = o.shown;
    const std::string last = shown.substr(shown.rfind(' ') + 1);
    if (last[0] != '-') a.value = last;
    a.help = std::string(o.help) + (std::string_view(o.names) == "-y,--yaml" ? "（必須）" : "");
    doc.arguments.push_back(std::move(a));
  }
  return doc;
}

int run_typeset_command(int argc, char** argv) {
  CLI::App app{DESCRIPTION, "vemidrak-typeset"};
  app.set_help_flag();  // the help is ours (Japanese); -h/--help is an ordinary flag below
  std::string image, image_dir, yaml, out_path, font;
  int page = 0;
  bool debug = false, help = false;
  auto last = CLI::MultiOptionPolicy::TakeLast;  // a repeated option: the last one counts
  app.add_flag(OPTION_HELP[0].names, help, OPTION_HELP[0].help);
  app.add_option(OPTION_HELP[1].names, image, OPTION_HELP[1].help)->multi_option_policy(last);
  app.add_option(OPTION_HELP[2].names, image_dir, OPTION_HELP[2].help)->multi_option_policy(last);
  CLI::Option* yaml_opt =
      app.add_option(OPTION_HELP[3].names, yaml, OPTION_HELP[3].help)->multi_option_policy(last);
  app.add_option(OPTION_HELP[4].names, page, OPTION_HELP[4].help)->multi_option_policy(last);
  app.add_option(OPTION_HELP[5].names, out_path, OPTION_HELP[5].help)->multi_option_policy(last);
  app.add_option(OPTION_HELP[6].names, font, OPTION_HELP[6].help)->multi_option_policy(last);
  app.add_flag(OPTION_HELP[7].names, debug, OPTION_HELP[7].help);

  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--version") {
      std::cout << "vemidrak-typeset " << VEMIDRAK_VERSION << "\n";
      return 0;
    }
  try {
    app.parse(argc, argv);
    if (help) {
      std::cout << help_text();
      return 0;
    }
    if (yaml_opt->count() == 0) throw CLI::RequiredError("--yaml");
  } catch (const CLI::ParseError& e) {
    // A help request anywhere on the line wins over other mistakes, as it does for most tools.
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
        std::cout << help_text();
        return 0;
      }
    std::cerr << USAGE << "\nvemidrak-typeset: エラー: " << usage_message(e) << "\n";
    return 2;
  }

  try {
    return run(image, image_dir, yaml, page, out_path, font, debug);
  } catch (const base::UserError& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
  } catch (const std::filesystem::filesystem_error& e) {
    std::cout.flush();
    std::cerr << "ファイルを扱えません: " << e.path1().string() << "（" << e.code().message()
              << "）\n";
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "メモリが足りません。画像が大きすぎないか確認してください。\n";
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "処理中にエラーが起きました: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace typeset
