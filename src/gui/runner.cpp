// The job runner: the run and stop buttons, the build thread, the message queue's handling,
// the open button, and the background scan of installed Japanese fonts.
#include "gui/runner.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/error.h"
#include "base/subprocess.h"
#include "video/build.h"
#include "video/encoder.h"
#include "video/job_check.h"

namespace gui {

namespace fs = std::filesystem;
using Kind = Message::Kind;

void MessageQueue::push(Message m) {
  std::lock_guard<std::mutex> lock(mu_);
  items_.push_back(std::move(m));
}

std::optional<Message> MessageQueue::pop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (items_.empty()) return std::nullopt;
  Message m = std::move(items_.front());
  items_.pop_front();
  return m;
}

namespace {

/// The build thread's body: one build, reported through the queue. Touches no widget; the
/// channel it holds stays alive even when the window is gone. The options are the build's own.
void work(std::shared_ptr<WorkerChannel> ch, const BuildVideo& build, video::PageList pages,
          video::Options o) {
  try {
    const video::Progress progress = [&ch](const video::BuildProgress& step) {
      ch->q.push({Kind::Progress, step.written, step.total, video::text_of(step), {}, {}, {}});
    };
    const video::BuildResult r = build ? build(pages, o, progress, &ch->cancel)
                                       : video::build_video(pages, o, progress, &ch->cancel);
    ch->q.push({Kind::Done,
                0,
                0,
                r.out_path,
                {},
                video::loudness_line(r.loudness, o.loudness, r.loudness_miss),
                r.cover_path});
  } catch (const base::Cancelled&) {
    ch->q.push({Kind::Stopped, 0, 0, "", {}, {}, {}});
  } catch (const std::exception& e) {
    ch->q.push({Kind::Failed, 0, 0, e.what(), {}, {}, {}});
  } catch (...) {
    ch->q.push({Kind::Failed, 0, 0, "予期しないエラーで止まりました", {}, {}, {}});
  }
  ch->building = false;
}

/// Tk's own question before a save dialog replaces a file (its message catalogue key, which the
/// theme translates).
inline constexpr const char* OVERWRITE_QUESTION =
    "File \"%1$s\" already exists.\nDo you want to overwrite it?";

/// Starts a program (argv[0] found already) without waiting for it; a background thread reaps
/// it. How it ends is not reported (the file manager is outside the application).
void launch_and_reap(std::vector<std::string> argv) {
  std::thread([argv = std::move(argv)]() mutable {
    try {
      base::Subprocess p({argv, false, -1, -1, true, /*outlives_app=*/true});
      p.wait();
    } catch (...) {
    }
  }).detach();
}

}  // namespace

Runner::Runner(Kit& kit, RunnerHooks hooks)
    : kit_(kit), ip_(kit.ip), root(kit.root), hooks_(std::move(hooks)) {}

Runner::~Runner() {
  ip_.cancel(poll_timer_);
  if (worker_.joinable()) worker_.detach();
}

void Runner::build(const std::string& footer) {
  Kit& k = kit_;
  bar_ = k.make("ttk::progressbar", footer, {"-mode", "determinate", "-orient", "horizontal"});
  k.pack(bar_, {"-fill", "x", "-pady", gap(0, 8)});
  const std::string r = k.make("ttk::frame", footer, {"-style", "Bg.TFrame"});
  k.pack(r, {"-fill", "x"});
  run_button_ = k.make("ttk::button", r,
                       {"-text", "🎬 動画を作る", "-style", "Accent.TButton", "-command",
                        k.cmd([this] { start(); })});
  k.pack(run_button_, {"-side", "right"});
  stop_button_ =
      k.make("ttk::button", r, {"-text", "■ 中止", "-command", k.cmd([this] { stop(); })});
  ip_.call({stop_button_, "state", "disabled"});
  k.pack(stop_button_, {"-side", "right", "-padx", 8});
  open_button_ = k.make("ttk::button", r,
                        {"-text", "📂 保存先を開く", "-command", k.cmd([this] { reveal(); })});
  ip_.call({open_button_, "state", "disabled"});
  k.pack(open_button_, {"-side", "right"});
  status_ = k.make("ttk::label", r, {"-text", "待機中", "-style", "Foot.TLabel"});
  k.pack(status_, {"-side", "left", "-fill", "x", "-expand", 1});
  k.names.add(Name::Progress, bar_);
  k.names.add(Name::RunButton, run_button_);
  k.names.add(Name::StopButton, stop_button_);
  k.names.add(Name::OpenButton, open_button_);
  k.names.add(Name::Status, status_);
}

void Runner::start_polling() {
  poll_timer_ = ip_.after(100, [this] { poll(); });
}

void Runner::poll() {
  poll_timer_ = 0;
  while (auto m = channel_->q.pop()) handle(*m);
  poll_timer_ = ip_.after(100, [this] { poll(); });
}

void Runner::start() {
  // 1. The job as the summary shows it, and its check (the timing among it).
  form::Selected job;
  try {
    job = hooks_.job();
  } catch (const std::exception& e) {
    warn_dialog(e.what());
    return;
  }
  const video::JobCheck& check = job.check;
  using video::ProblemKind;
  // The first problem among `kinds`, in the check's order.
  const auto first =
      [&check](std::initializer_list<ProblemKind> kinds) -> const video::JobProblem* {
    for (const video::JobProblem& p : check.problems)
      if (!p.warning && std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end()) return &p;
    return nullptr;
  };
  if (const auto* p = first(
          {ProblemKind::VoiceUnreadable, ProblemKind::PlanFailed, ProblemKind::TotalTooShort})) {
    warn_dialog(video::dialog_text(*p));
    return;
  }

  // 2. Card images.
  if (const auto* p = first({ProblemKind::IntroImageMissing, ProblemKind::OutroImageMissing})) {
    warn_dialog(video::dialog_text(*p));
    return;
  }

  // 3. Warnings, answered by the user.
  std::string text;
  for (const video::JobProblem& p : check.problems)
    if (p.kind == ProblemKind::TimingWarning || p.kind == ProblemKind::GlyphsMissing ||
        p.kind == ProblemKind::ProfileUnusable)
      text += p.text + "\n";
  if (!text.empty()) {
    text += "\nこのまま作りますか？";
    const std::string answer = message_box(ip_, {"-parent", root, "-type", "yesno", "-icon",
                                                 "warning", "-title", "確認", "-message", text});
    if (answer != "yes") return;
  }

  // 4–6. Sound files.
  if (const auto* p = first({ProblemKind::MusicMissing, ProblemKind::TurnSoundMissing,
                             ProblemKind::VoiceAudioMissing})) {
    warn_dialog(video::dialog_text(*p));
    return;
  }

  // 7. The encoder.
  if (const auto* p = first({ProblemKind::NoEncoder})) {
    message_box(ip_, {"-parent", root, "-type", "ok", "-icon", "error", "-title", "ffmpeg",
                      "-message", video::dialog_text(*p)});
    return;
  }

  // A typed output path over an existing file: the question the save dialog asks.
  std::error_code ec;
  if (!job.options.out_path.empty() && fs::exists(job.options.out_path, ec)) {
    const std::string question =
        ip_.call({"namespace", "eval", "::tk",
                  tk::list({"::msgcat::mc", OVERWRITE_QUESTION, job.options.out_path})});
    // The answer that keeps the file is the default: Return alone replaces nothing.
    const std::string answer =
        message_box(ip_, {"-parent", root, "-type", "yesno", "-icon", "warning", "-default", "no",
                          "-title", "上書きの確認", "-message", question});
    if (answer != "yes") return;
  }

  // 8–10. Settings saved, buttons set, the build thread started.
  hooks_.save();
  failed_ = false;
  if (worker_.joinable()) worker_.join();  // the last build has reported its end
  channel_->cancel = false;
  ip_.call({bar_, "configure", "-maximum", 1, "-value", 0});
  ip_.call({run_button_, "state", "disabled"});
  ip_.call({stop_button_, "state", "!disabled"});
  ip_.call({open_button_, "state", "disabled"});
  ip_.call({status_, "configure", "-text", "準備中…"});
  channel_->building = true;
  worker_ =
      std::thread(work, channel_, hooks_.build_video, std::move(job.pages), std::move(job.options));
}

void Runner::warn_dialog(const std::string& message) {
  message_box(ip_, {"-parent", root, "-type", "ok", "-icon", "warning", "-title", "確認",
                    "-message", message});
}

void Runner::handle(const Message& m) {
  switch (m.kind) {
    case Kind::Progress:
      ip_.call({bar_, "configure", "-maximum", static_cast<double>(std::max<int64_t>(1, m.total)),
                "-value", static_cast<double>(m.done)});
      ip_.call({status_, "configure", "-text",
                std::to_string(m.done) + "/" + std::to_string(m.total) + " コマ　" + m.text});
      break;
    case Kind::Fonts:
      hooks_.fonts(m.fonts);
      break;
    case Kind::Done:
      last_video_ = m.text;
      ip_.call({bar_, "configure", "-value", ip_.call({bar_, "cget", "-maximum"})});
      ip_.call({status_, "configure", "-text", done_text(m)});
      ip_.call({open_button_, "state", "!disabled"});
      finish_ui();
      break;
    case Kind::Stopped:
      ip_.call({status_, "configure", "-text", "中止しました（途中の動画は残していません）"});
      finish_ui();
      break;
    case Kind::Failed:
      ip_.call({status_, "configure", "-text", "失敗しました"});
      failed_ = true;
      finish_ui();
      message_box(ip_, {"-parent", root, "-type", "ok", "-icon", "error", "-title", "失敗",
                        "-message", m.text});
      break;
  }
}

std::string Runner::done_text(const Message& m) {
  std::string text = "完了！";
  if (!m.cover.empty())
    text += "　表紙の画像も保存しました（" + fs::path(m.cover).filename().string() + "）";
  if (!m.loudness.empty()) text += "　" + m.loudness;
  return text;
}

void Runner::inputs_changed() {
  if (!failed_) return;
  failed_ = false;
  ip_.call({status_, "configure", "-text", "待機中"});
}

void Runner::show_status(const std::string& text) {
  ip_.call({status_, "configure", "-text", text});
}

void Runner::stop() {
  channel_->cancel = true;
  ip_.call({status_, "configure", "-text", "中止しています…"});
}

void Runner::finish_ui() {
  ip_.call({run_button_, "state", "!disabled"});
  ip_.call({stop_button_, "state", "disabled"});
}

bool Runner::may_close() {
  if (!building()) return true;
  const std::string answer =
      message_box(ip_, {"-parent", root, "-type", "yesno", "-icon", "question", "-title", "終了",
                        "-message", "動画を作っている途中です。中止して終了しますか？"});
  if (answer != "yes") return false;
  channel_->cancel = true;
  return true;
}

void Runner::close() {
  ip_.cancel(poll_timer_);
  poll_timer_ = 0;
  // A cancelled build stops its encoder and removes its files at its next check. It gets a
  // moment for that, no more: after it, whatever it still runs is ended from here, so no
  // encoder and no temporary file outlive the window.
  if (!wait_for_build(std::chrono::milliseconds(1000))) {
    base::kill_live_children();
    base::remove_live_temp_files();
    if (worker_.joinable()) worker_.detach();
  }
}

bool Runner::wait_for_build(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (channel_->building) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (worker_.joinable()) worker_.join();
  return true;
}

void Runner::reveal() {
  if (last_video_.empty()) return;
  const fs::path video = fs::absolute(last_video_);  // never read as an option by the program
#if defined(__APPLE__)
  const std::vector<std::string> argv = {"open", "-R", video.string()};
#elif defined(_WIN32)
  const std::vector<std::string> argv = {"explorer", "/select,", video.string()};
#else
  const std::vector<std::string> argv = {"xdg-open", video.parent_path().string()};
#endif
  if (hooks_.open_command) {
    hooks_.open_command(argv);
    return;
  }
  std::vector<std::string> run = argv;
  if (!fs::path(run[0]).is_absolute()) run[0] = base::which(run[0]);
  if (run[0].empty()) {
    // No file manager to start: say where the video is instead.
    message_box(
        ip_, {"-parent", root, "-type", "ok", "-icon", "info", "-title", "保存先", "-message",
              "ファイルマネージャーを開けませんでした。動画はここにあります:\n" + video.string()});
    return;
  }
  launch_and_reap(std::move(run));
}

void Runner::scan_fonts() {
  std::thread([ch = channel_, list = hooks_.list_fonts] {
    Message m{Kind::Fonts, 0, 0, "", {}, {}, {}};
    try {
      m.fonts = list ? list() : typeset::list_japanese_fonts();
    } catch (...) {
      m.fonts.clear();
    }
    ch->q.push(std::move(m));
  }).detach();
}

}  // namespace gui
