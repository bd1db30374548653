// The sources and summary part: the "📁 素材" tab, the summary lines and the folder and PDF
// pickers. The decisions live in the form library; this file moves values between it and the
// widgets.
#include "gui/sources.h"

#include <filesystem>

#include "base/text.h"
#include "video/mode_text.h"

namespace gui {

using form::Widget;

void Sources::build_tab(const std::string& f) {
  Kit& k = kit_;
  const auto s = [this] { hooks_.sync(); };
  k.sec(f, "素材");
  k.switch_row(f, vars::form("use_dir"), "画像フォルダ（マンガのページ）", s);
  const std::string folder_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(folder_box, {"-fill", "x"});
  k.names.add(Widget::FolderBox, folder_box);
  {
    const std::string r = k.row(folder_box, 4);
    k.pack(k.make("ttk::entry", r, {"-textvariable", vars::form("folder")}),
           {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
    const std::string browse = k.make(
        "ttk::button", r, {"-text", "参照…", "-command", k.cmd([this] {
                             std::vector<tk::Obj> w = {"tk_chooseDirectory", "-parent", kit_.root,
                                                       "-title", "画像フォルダを選ぶ"};
                             const std::string now = base::strip(ip_.get(vars::form("folder")));
                             std::error_code ec;
                             if (!now.empty() && std::filesystem::is_directory(now, ec)) {
                               w.push_back("-initialdir");
                               w.push_back(now);
                             }
                             ask_path(ip_, vars::form("folder"), w);
                           })});
    k.pack(browse, {"-side", "left"});
    k.names.add(Name::FolderBrowse, browse);
    folder_result_ =
        k.make("ttk::label", folder_box, {"-text", form::FOLDER_HINT, "-style", "Sub.TLabel"});
    k.pack(folder_result_, {"-anchor", "w", "-padx", gap(4, 0)});
    k.names.add(Name::FolderResult, folder_result_);
  }
  k.switch_row(f, vars::form("use_pdf"), "PDF（小説など。1ページずつ画像にして使います）", s);
  const std::string pdf_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(pdf_box, {"-fill", "x"});
  k.names.add(Widget::PdfBox, pdf_box);
  {
    const std::string r = k.row(pdf_box, 4);
    k.pack(k.make("ttk::entry", r, {"-textvariable", vars::form("pdf")}),
           {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
    const std::string browse =
        k.make("ttk::button", r,
               {"-text", "選ぶ…", "-command", k.cmd([this] {
                  ask_path(ip_, vars::form("pdf"),
                           {"tk_getOpenFile", "-parent", kit_.root, "-title", "PDFを選ぶ",
                            "-filetypes", file_types({{"PDF", {"*.pdf"}}, {"すべて", {"*.*"}}})});
                })});
    k.pack(browse, {"-side", "left"});
    k.names.add(Name::PdfBrowse, browse);
    pdf_result_ = k.make("ttk::label", pdf_box, {"-text", form::PDF_HINT, "-style", "Sub.TLabel"});
    k.pack(pdf_result_, {"-anchor", "w", "-padx", gap(4, 0)});
    k.names.add(Name::PdfResult, pdf_result_);
  }
  k.hint(f, "両方ONなら、同じ枚数ずつ交互に使います。");
  build_page_choice(f);
}

void Sources::build_page_choice(const std::string& f) {
  Kit& k = kit_;
  const auto s = [this] { hooks_.sync(); };
  k.sec(f, "使うページ");
  candidates_ =
      k.make("ttk::label", f,
             {"-text", "", "-style", "Ok.TLabel", "-wraplength", 640, "-justify", "left"});
  k.names.add(Name::NarrationCandidate, candidates_);
  page_choice_ = k.row(f);
  k.seg(page_choice_, "全部", vars::form("sel"), video::mode_text(video::SelectMode::All), s, 8);
  k.seg(page_choice_, "指定した枚数だけ", vars::form("sel"),
        video::mode_text(video::SelectMode::Count), s, 0, {6, 0});
  const std::string count = k.spin(page_choice_, vars::form("count"), 1, 999, 1, 5);
  k.pack(count, {"-side", "left", "-padx", gap(12, 4)});
  k.names.add(Widget::CountSpin, count);
  k.pack(k.make("ttk::label", page_choice_, {"-text", "枚"}), {"-side", "left"});

  const std::string count_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(count_box, {"-fill", "x"});
  k.names.add(Widget::CountBox, count_box);
  {
    const std::string r = k.row(count_box, 4);
    k.seg(r, "指定ページから連続", vars::form("start"), video::mode_text(video::StartMode::Seq), s,
          16);
    k.pack(k.make("ttk::label", r, {"-text", "　開始 P"}), {"-side", "left"});
    const std::string start_page = k.spin(r, vars::form("start_page"), 0, 999, 1, 5);
    k.pack(start_page, {"-side", "left", "-padx", gap(4, 0)});
    k.names.add(Widget::StartPageSpin, start_page);
    k.seg(r, "ランダム", vars::form("start"), video::mode_text(video::StartMode::Random), s, 10,
          {16, 0});
  }
  const std::string random_box = k.make("ttk::frame", count_box, {"-style", "Panel.TFrame"});
  k.pack(random_box, {"-fill", "x", "-padx", gap(4, 0)});
  k.names.add(Widget::RandomBox, random_box);
  {
    const std::string r = k.row(random_box);
    const std::string knob = k.child(r);
    k.controls.add_toggle(std::make_unique<Toggle>(ip_, knob, vars::form("keep_first")));
    k.pack(knob, {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", "  先頭ページは必ず入れる"}), {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", "　乱数の種"}), {"-side", "left"});
    k.pack(k.make("ttk::entry", r, {"-textvariable", vars::form("seed"), "-width", 6}),
           {"-side", "left", "-padx", 6});
    k.pack(k.make("ttk::label", r, {"-text", "同じ数字＝同じ選び方", "-style", "Sub.TLabel"}),
           {"-side", "left"});
  }
}

void Sources::build_summary(const std::string& panel) {
  Kit& k = kit_;
  length_ = k.make("ttk::label", panel, {"-text", "—", "-style", "Big.TLabel"});
  k.pack(length_, {"-anchor", "w"});
  info_ = k.make("ttk::label", panel,
                 {"-text", form::CHOOSE_FOLDER, "-style", "Sub.TLabel", "-wraplength", PREVIEW_W});
  k.pack(info_, {"-anchor", "w"});
  warnings_ =
      k.make("ttk::label", panel,
             {"-text", "", "-style", "Warn.TLabel", "-wraplength", PREVIEW_W, "-justify", "left"});
  k.pack(warnings_, {"-anchor", "w", "-pady", gap(4, 0)});
  pages_line_ =
      k.make("ttk::label", panel,
             {"-text", "", "-style", "Sub.TLabel", "-wraplength", PREVIEW_W, "-justify", "left"});
  k.pack(pages_line_, {"-anchor", "w", "-pady", gap(2, 6)});
  k.names.add(Name::Length, length_);
  k.names.add(Name::Info, info_);
  k.names.add(Name::Warnings, warnings_);
  k.names.add(Name::PagesLine, pages_line_);
}

void Sources::scan(const form::Form& f) {
  scan_ = form::scan(f);
  kit_.set_label(folder_result_, scan_->found.text, form::style_name(scan_->found.style));
  kit_.set_label(pdf_result_, scan_->pdf_line.text, form::style_name(scan_->pdf_line.style));
}

void Sources::set_candidates(const std::string& text) {
  kit_.set_label(candidates_, text);
  if (text.empty())
    ip_.call({"pack", "forget", candidates_});
  else
    ip_.call(
        {"pack", candidates_, "-before", page_choice_, "-anchor", "w", "-pady", tk::list({0, 3})});
}

form::Summary Sources::refresh(const form::Form& f) {
  if (form::scan_stale(f, scan_)) scan(f);
  form::Summary s = form::summarize(f, *scan_);
  if (s.cand) set_candidates(*s.cand);
  switch (s.state) {
    case form::Summary::State::NoSource:
      kit_.set_label(length_, s.len);
      kit_.set_label(info_, s.info);
      kit_.set_label(warnings_, "");
      kit_.set_label(pages_line_, "");
      break;
    case form::Summary::State::Invalid:
      // The figures of the last valid form are out of date until the form is valid again.
      kit_.set_label(length_, "—");
      kit_.set_label(info_, "—");
      kit_.set_label(warnings_, s.warn);
      kit_.set_label(pages_line_, "");
      break;
    case form::Summary::State::Ready:
      kit_.set_label(length_, s.len);
      kit_.set_label(info_, s.info);
      kit_.set_label(warnings_, s.warn);
      kit_.set_label(pages_line_, s.pages_line);
      break;
  }
  return s;
}

form::Selected Sources::selected(const form::Form& f, const video::EncoderLookup& find_encoder) {
  std::optional<form::Scan> rescanned;
  try {
    form::Selected out = form::selected(f, rescanned, find_encoder);
    scan(f);
    return out;
  } catch (...) {
    if (rescanned) scan(f);
    throw;
  }
}

}  // namespace gui
