// The job runner: the run and stop buttons, the build thread, the message queue's handling,
// the open button, and the background scan of installed Japanese fonts.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/error.h"
#include "base/subprocess.h"
#include "form/summary.h"
#include "gui/app.h"
#include "video/build.h"
#include "video/encoder.h"
#include "video/job_check.h"

namespace gui {

namespace fs = std::filesystem;
using Kind = Message::Kind;

namespace {

/// The build thread's body: one build, reported through the queue. Touches no widget; the
/// channel it holds stays alive even when the window is gone. The options are the build's own.
void work(std::shared_ptr<WorkerChannel> ch, video::PageList pages, video::Options o) {
  try {
    const video::BuildResult r = video::build_video(
        pages, o,
        [&ch](const video::BuildProgress& step) {
          ch->q.push({Kind::Prog, step.written, step.total, video::text_of(step), {}});
        },
        &ch->cancel);
    ch->q.push({Kind::Done, 0, 0, r.out_path, {}});
  } catch (const base::Cancelled&) {
    ch->q.push({Kind::Stopped, 0, 0, "", {}});
  } catch (const std::exception& e) {
    ch->q.push({Kind::Err, 0, 0, e.what(), {}});
  } catch (...) {
    ch->q.push({Kind::Err, 0, 0, "予期しないエラーで止まりました", {}});
  }
  ch->building = false;
}

/// Starts a program without waiting for it; a background thread reaps it. Failures are not
/// reported (the file manager is outside the application).
void launch_and_reap(std::vector<std::string> argv) {
  std::thread([argv = std::move(argv)]() mutable {
    try {
      if (!fs::path(argv[0]).is_absolute()) argv[0] = base::which(argv[0]);
      if (argv[0].empty()) return;
      base::Subprocess p({argv, false, -1, -1, true, /*outlives_app=*/true});
      p.wait();
    } catch (...) {
    }
  }).detach();
}

}  // namespace

void App::start() {
  // 1. The job as the summary shows it, and its check (the timing among it).
  form::Selected job;
  video::JobCheck check;
  try {
    job = selected();
    check = video::check_job(job.pages, job.options, video::CheckDepth::Files, config_.find_ffmpeg);
  } catch (const std::exception& e) {
    warn_dialog(e.what());
    return;
  }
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
    if (p.kind == ProblemKind::TimingWarning || p.kind == ProblemKind::GlyphsMissing)
      text += p.text + "\n";
  if (!text.empty()) {
    text += "\nこのまま作りますか？";
    const std::string answer = ip.call({"tk_messageBox", "-parent", root, "-type", "yesno", "-icon",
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
    ip.call({"tk_messageBox", "-parent", root, "-type", "ok", "-icon", "error", "-title", "ffmpeg",
             "-message", video::dialog_text(*p)});
    return;
  }

  // 8–10. Settings saved, buttons set, the build thread started.
  save_settings();
  if (worker.joinable()) worker.join();  // the last build has reported its end
  channel->cancel = false;
  ip.call({bar, "configure", "-maximum", 1, "-value", 0});
  ip.call({btn_run, "state", "disabled"});
  ip.call({btn_stop, "state", "!disabled"});
  ip.call({btn_open, "state", "disabled"});
  ip.call({lbl_status, "configure", "-text", "準備中…"});
  channel->building = true;
  worker = std::thread(work, channel, std::move(job.pages), std::move(job.options));
}

void App::warn_dialog(const std::string& message) {
  ip.call({"tk_messageBox", "-parent", root, "-type", "ok", "-icon", "warning", "-title", "確認",
           "-message", message});
}

void App::handle(const Message& m) {
  switch (m.kind) {
    case Kind::Prog:
      ip.call({bar, "configure", "-maximum", static_cast<double>(std::max<int64_t>(1, m.total)),
               "-value", static_cast<double>(m.done)});
      ip.call({lbl_status, "configure", "-text",
               std::to_string(m.done) + "/" + std::to_string(m.total) + " コマ　" + m.text});
      break;
    case Kind::Fonts:
      set_fonts(m.fonts);
      break;
    case Kind::Done:
      last_out = m.text;
      ip.call({bar, "configure", "-value", ip.call({bar, "cget", "-maximum"})});
      ip.call({lbl_status, "configure", "-text", "完了！"});
      ip.call({btn_open, "state", "!disabled"});
      finish_ui();
      break;
    case Kind::Stopped:
      ip.call({lbl_status, "configure", "-text", "中止しました（途中の動画は残していません）"});
      finish_ui();
      break;
    case Kind::Err:
      ip.call({lbl_status, "configure", "-text", "失敗しました"});
      finish_ui();
      ip.call({"tk_messageBox", "-parent", root, "-type", "ok", "-icon", "error", "-title", "失敗",
               "-message", m.text});
      break;
  }
}

void App::stop() {
  channel->cancel = true;
  ip.call({lbl_status, "configure", "-text", "中止しています…"});
}

void App::finish_ui() {
  ip.call({btn_run, "state", "!disabled"});
  ip.call({btn_stop, "state", "disabled"});
}

bool App::wait_for_build(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (channel->building) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (worker.joinable()) worker.join();
  return true;
}

void App::reveal() {
  if (last_out.empty()) return;
  const fs::path video = fs::absolute(last_out);  // never read as an option by the program
#if defined(__APPLE__)
  const std::vector<std::string> argv = {"open", "-R", video.string()};
#elif defined(_WIN32)
  const std::vector<std::string> argv = {"explorer", "/select,", video.string()};
#else
  const std::vector<std::string> argv = {"xdg-open", video.parent_path().string()};
#endif
  if (config_.open_command)
    config_.open_command(argv);
  else
    launch_and_reap(argv);
}

void App::scan_fonts() {
  std::thread([ch = channel, list = config_.list_fonts] {
    Message m{Kind::Fonts, 0, 0, "", {}};
    try {
      m.fonts = list ? list() : typeset::list_japanese_fonts();
    } catch (...) {
      m.fonts.clear();
    }
    ch->q.push(std::move(m));
  }).detach();
}

void App::set_fonts(const std::vector<typeset::FontEntry>& found) {
  // The standard font is already FONT_DEFAULT: neither the design's own file nor the face the
  // standard font stands for is listed again.
  const fs::path standard = fs::path(typeset::standard_font_path()).filename();
  font_map.clear();
  font_names.clear();
  font_map[FONT_DEFAULT] = {"", 0};
  font_names.push_back(FONT_DEFAULT);
  for (const typeset::FontEntry& f : found) {
    const fs::path file = fs::path(f.path).filename();
    if (file == typeset::OWN_FONT_FILE || (file == standard && f.index == 0)) continue;
    if (!font_map.emplace(f.name, std::make_pair(f.path, f.index)).second) continue;
    font_names.push_back(f.name);
  }
  ip.call({cmb_font, "configure", "-values", tk::list_of(font_names)});
  if (!font_map.count(ip.get(var("card_font")))) ip.set(var("card_font"), FONT_DEFAULT);
  ip.call({lbl_fonts, "configure", "-text",
           std::to_string(font_names.size()) + "種類から選べます（この環境の日本語フォント）"});
  changed();
}

}  // namespace gui
