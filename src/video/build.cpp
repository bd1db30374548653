#include "video/build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/output_path.h"
#include "base/program_error.h"
#include "base/rng.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "engine/page.h"
#include "video/card_video.h"
#include "video/cover.h"
#include "video/encoder.h"
#include "video/frame_assembler.h"
#include "video/job_check.h"
#include "video/loudness.h"
#include "video/narration.h"
#include "video/page_panels.h"
#include "video/page_sfx.h"
#include "video/preflight.h"
#include "video/sfx.h"
#include "video/timing.h"
#include "video/voice_track.h"
#include "video/written_video.h"

namespace video {

namespace fs = std::filesystem;
using base::ProcessingError;

std::string auto_output_name() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "vemidrak_%Y%m%d_%H%M%S.mp4", &local);
  return buf;
}

namespace {

// How much of the encoder's error output a failure carries (for the log, never the message).
inline constexpr size_t ERROR_TAIL_CHARS = 8000;
inline constexpr const char* ENCODER_STOPPED = "ffmpeg が途中で止まりました";

/// What the renderer hands to the writer, in order: a frame to write `repeat` times (a buffer of
/// the FrameSink), a progress message, or the error that ended the rendering.
struct Packet {
  cv::Mat frame;
  int repeat = 0;
  std::optional<BuildProgress> message;
  std::exception_ptr error;
  bool end = false;

  static Packet of_frame(cv::Mat f, int repeat) {
    Packet p;
    p.frame = std::move(f);
    p.repeat = repeat;
    return p;
  }
  static Packet of_message(BuildProgress m) {
    Packet p;
    p.message = std::move(m);
    return p;
  }
  static Packet of_error(std::exception_ptr e) {
    Packet p;
    p.error = std::move(e);
    return p;
  }
  static Packet of_end() {
    Packet p;
    p.end = true;
    return p;
  }
};

/// A small bounded queue: the renderer stays at most a few frames ahead of the encoder, so
/// the video is never held in memory.
class PacketQueue {
 public:
  explicit PacketQueue(size_t max_frames) : max_frames_(max_frames) {}

  /// Blocks while the queue holds max_frames frames; false once the writer has stopped.
  bool push(Packet p) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool is_frame = !p.frame.empty();
    not_full_.wait(lock, [&] { return stopped_ || !is_frame || frames_ < max_frames_; });
    if (stopped_) return false;
    if (is_frame) ++frames_;
    q_.push_back(std::move(p));
    not_empty_.notify_one();
    return true;
  }

  Packet pop() {
    std::unique_lock<std::mutex> lock(mu_);
    not_empty_.wait(lock, [&] { return !q_.empty(); });
    Packet p = std::move(q_.front());
    q_.pop_front();
    if (!p.frame.empty()) --frames_;
    not_full_.notify_one();
    return p;
  }

  /// The writer gives up: wake the renderer and refuse further packets.
  void stop() {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    not_full_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Packet> q_;
  size_t frames_ = 0;
  const size_t max_frames_;
  bool stopped_ = false;
};

/// Thrown when the renderer notices that the writer has stopped: nothing more to do.
struct WriterStopped {};

struct BrokenPipe : ProcessingError {
  BrokenPipe() : ProcessingError(ENCODER_STOPPED) {}
};

/// Renders every frame of the plan in order and hands it to the queue (steps "load", hold,
/// turn of the build). Runs on the render thread.
class Renderer {
 public:
  Renderer(const FramePlan& plan, const Options& o, const std::atomic<bool>* cancel,
           FrameSink& sink, PacketQueue& queue)
      : plan_(plan),
        o_(o),
        frames_(o, {o.width, o.height}),
        cancel_(cancel),
        sink_(sink),
        queue_(queue) {}

  void run() {
    try {
      render_all();
      send(Packet::of_end());
    } catch (const WriterStopped&) {
    } catch (...) {
      queue_.push(Packet::of_error(std::current_exception()));
    }
  }

 private:
  void send(Packet p) {
    if (!queue_.push(std::move(p))) throw WriterStopped{};
  }
  void tell(BuildProgress step) { send(Packet::of_message(std::move(step))); }
  void check_cancel() const {
    if (cancel_ && cancel_->load()) throw base::Cancelled();
  }
  /// Draws a frame with draw(cv::Mat& yuv) into a buffer of the sink and queues it to be
  /// written `repeat` times.
  template <class Draw>
  void write(Draw&& draw, int repeat = 1) {
    cv::Mat frame = sink_.take();
    if (frame.empty()) throw WriterStopped{};
    draw(frame);
    send(Packet::of_frame(std::move(frame), repeat));
  }

  engine::Page load(size_t i) const {
    const cv::Size size = frames_.render_size();
    return prepare_item(plan_.items[i], size.width, size.height, o_);
  }

  void render_all() {
    const size_t n = plan_.items.size();
    engine::Page current = load(0);
    for (size_t i = 0; i < n; ++i) {
      const int hold = plan_.counts[i].hold, turn = plan_.counts[i].turn;
      check_cancel();
      BuildProgress item_msg;
      item_msg.item = plan_.names[i];
      item_msg.index = static_cast<int>(i + 1);
      item_msg.count = static_cast<int>(n);
      tell(item_msg);
      const bool zooming = plan_.zooming(i);
      if (plan_.camera(i)) {
        const PagePixels pixels = page_pixels(read_page_pixels(plan_.items[i].page));
        for (int k = 0; k < hold; ++k) {
          check_cancel();
          write([&](cv::Mat& f) {
            frames_.camera_yuv(current, pixels, plan_.cameras[i], zooming, k, f);
          });
          if (k % 6 == 5) tell(item_msg);
        }
      } else if (zooming) {
        for (int k = 0; k < hold; ++k) {
          check_cancel();
          write([&](cv::Mat& f) { frames_.held_yuv(current, true, k, hold, f); });
          if (k % 6 == 5) tell(item_msg);
        }
      } else if (hold > 0) {
        write([&](cv::Mat& f) { frames_.still_yuv(current, f); }, hold);
      }
      if (i + 1 == n) break;
      engine::Page next = load(i + 1);
      if (turn > 0) {
        const engine::Page turning = frames_.turning_page(current, zooming);
        for (int k = 1; k <= turn; ++k) {
          check_cancel();
          write([&](cv::Mat& f) {
            frames_.turn_yuv(turning, next, FrameAssembler::turn_position(k, turn),
                             plan_.motions[i], f);
          });
          if (k % 5 == 0) {
            BuildProgress turning_msg;
            turning_msg.kind = BuildProgress::Kind::Turn;
            turning_msg.item = plan_.names[i];
            turning_msg.next = plan_.names[i + 1];
            tell(turning_msg);
          }
        }
      }
      current = std::move(next);
    }
  }

  const FramePlan& plan_;
  const Options& o_;
  FrameAssembler frames_;
  const std::atomic<bool>* cancel_;
  FrameSink& sink_;
  PacketQueue& queue_;
};

/// Joins the render thread on every way out.
class JoinGuard {
 public:
  JoinGuard(std::thread& t, PacketQueue& q, FrameSink& s) : t_(t), q_(q), s_(s) {}
  ~JoinGuard() {
    q_.stop();
    s_.stop();
    if (t_.joinable()) t_.join();
  }

 private:
  std::thread& t_;
  PacketQueue& q_;
  FrameSink& s_;
};

std::string error_tail(int fd) {
  return base::last_chars(base::utf8_replace_invalid(base::read_all_from_start(fd)),
                          ERROR_TAIL_CHARS);
}

/// The temporary files of one build, deleted on every way out: the encoder's output beside the
/// final file, and the sound tracks.
struct BuildFiles {
  base::TempFile partial;
  std::optional<base::TempFile> voice_wav, turn_wav, mix_wav;
};

/// The job as the build runs it: the frame size made even, the output path decided, the plan.
struct Job {
  Options o;
  std::string ffmpeg;
  fs::path out_dir;
  std::shared_ptr<const VoiceTimeline> timeline;  ///< read once, with a narration
  Timing timing;
  bool automatic_name = false;  ///< out_path was empty: a name is claimed (NameClaim)
};

/// The automatic name held for one build. Builds started in the same folder in the same second
/// would get the same dated name, and the later one would replace the earlier video; so the
/// name is claimed by creating it, empty, with O_CREAT | O_EXCL, which only one process can do:
/// "vemidrak_…_142501.mp4", else "vemidrak_…_142501_2.mp4", "…_3.mp4" and so on. The empty
/// file is removed when the build fails; a finished video is renamed over it.
class NameClaim {
 public:
  /// Claims a free name from job.o.out_path and writes it back; does nothing for a given path.
  /// When no name can be created the path stays as it is (the output checks say why).
  explicit NameClaim(Job& job) {
    if (!job.automatic_name) return;
    const fs::path first(job.o.out_path);
    const std::string stem = (first.parent_path() / first.stem()).string();
    for (int k = 1; k <= 9999; ++k) {
      const std::string p = k == 1 ? first.string() : stem + "_" + std::to_string(k) + ".mp4";
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        job.o.out_path = path_ = p;
        return;
      }
      if (errno != EEXIST) break;
    }
    job.automatic_name = false;
  }
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;
  ~NameClaim() {
    std::error_code ec;
    if (!path_.empty() && fs::file_size(path_, ec) == 0 && !ec) fs::remove(path_, ec);
  }
  /// The finished video has taken the name.
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

/// Reports build steps with the running frame count.
class Reporter {
 public:
  Reporter(const Progress& progress, int total) : progress_(progress), total_(total) {}
  void operator()(BuildProgress step) const {
    if (!progress_) return;
    step.written = written;
    step.total = total_;
    progress_(step);
  }
  void operator()(BuildProgress::Kind kind) const {
    BuildProgress step;
    step.kind = kind;
    (*this)(step);
  }
  int written = 0;

 private:
  const Progress& progress_;
  const int total_;
};

/// The job's checks and its frame plan (video/job_check.h): the first problem ends the build
/// before anything is written.
Job prepare_job(const PageList& pages, const Options& o) {
  JobCheck check = check_job(pages, o, CheckDepth::Build);
  if (const JobProblem* p = check.first_error()) throw_problem(*p);
  Job job{o, *check.ffmpeg, {}, std::move(check.timeline), std::move(*check.timing)};
  job.automatic_name = o.out_path.empty();
  job.o.out_path = check.out_path;
  job.o = with_even_frame(job.o);
  // The encoder's file is made beside the file the output names (the file a link points to),
  // so that the finished video replaces it in one rename.
  job.out_dir = base::output_target(job.o.out_path).parent_path();
  if (job.out_dir.empty()) job.out_dir = ".";
  return job;
}

/// Every page is decoded once before the encoder starts, so that a broken one stops the build
/// now rather than after minutes of rendering.
void check_pages(const Job& job, const PageList& pages, const Timing& t, const Reporter& tell,
                 const std::atomic<bool>* cancel) {
  const Options& o = job.o;
  tell(BuildProgress::Kind::CheckPages);
  check_page_files(
      image_files_of(pages, {t.intro && o.intro.kind == CardKind::Image ? o.intro.image : "",
                             t.outro && o.outro.kind == CardKind::Image ? o.outro.image : ""}),
      cancel);
}

/// The encoder writes into a fresh file beside the output; only a finished video is renamed
/// over out_path, so a failure never leaves a partial video nor touches an earlier file.
BuildFiles make_files(const Job& job) {
  try {
    BuildFiles files{base::TempFile(".mp4", job.out_dir, ".vemidrak_"), {}, {}, {}};
    base::apply_default_permissions(files.partial.path());
    return files;
  } catch (const ProcessingError&) {
    throw ProcessingError("出力先のフォルダに書き込めません: " + job.out_dir.string());
  }
}

/// The sound inputs of the encoder, made into the files of the bundle.
struct SoundTracks {
  std::optional<std::string> sfx_track;
  std::optional<VoiceInput> voice;
};

SoundTracks make_sound_tracks(const Job& job, const PageList& pages, const Timing& t,
                              BuildFiles& files, const Reporter& tell) {
  const Options& o = job.o;
  SoundTracks tracks;
  if (t.voice) tracks.voice = VoiceInput{t.voice->audio, t.voice_offset, t.voice_trim};
  if (t.voice && !t.voice->segments.empty()) {
    tell(BuildProgress::Kind::Voice);
    files.voice_wav.emplace(".wav");
    render_voice_wav(job.ffmpeg, *t.voice, files.voice_wav->path().string());
    tracks.voice = VoiceInput{files.voice_wav->path().string(), t.voice_offset, std::nullopt};
  }
  if (!o.sfx.empty()) {
    const std::vector<TurnEvent> turns = turn_events(t.plan);
    if (!turns.empty()) {
      files.turn_wav.emplace(".wav");
      tell(BuildProgress::Kind::TurnSounds);
      base::Rng sfx_rng(o.seed);
      make_sfx_track(job.ffmpeg, o, turns, t.total_sec, sfx_rng, files.turn_wav->path().string());
      tracks.sfx_track = files.turn_wav->path().string();
    }
  }
  if (o.voice_json.empty() && !o.page_sfx.empty()) {
    const std::vector<SfxEvent> events = page_sfx_events(o, pages, t);
    if (!events.empty()) {
      tell(BuildProgress::Kind::PageSounds);
      files.mix_wav.emplace(".wav");
      mix_panel_sfx(job.ffmpeg, tracks.sfx_track, events, t.total_sec,
                    files.mix_wav->path().string());
      files.turn_wav.reset();
      tracks.sfx_track = files.mix_wav->path().string();
    }
  }
  return tracks;
}

/// Renders every frame on a helper thread and feeds the encoder, writing files.partial.
/// Removes the partial file on failure.
void encode(const Job& job, const PageList& pages, const Timing& t, const SoundTracks& tracks,
            BuildFiles& files, Reporter& tell, const std::atomic<bool>* cancel) {
  const Options& o = job.o;
  const FramePlan plan = frame_plan(pages, o, t);
  base::TempFile& partial = files.partial;
  Options enc_opts = o;
  enc_opts.out_path = partial.path().string();
  base::UniqueFd err(base::anonymous_temp_fd());
  int& written = tell.written;

  std::optional<base::Subprocess> encoder;
  try {
    encoder.emplace(base::Subprocess::Launch{
        ffmpeg_cmd(job.ffmpeg, enc_opts, t.total_sec, tracks.sfx_track, tracks.voice), true, -1,
        err.get(), true});
    // Frames on their way at once: the one being drawn, the queue's three, the one being written.
    FrameSink sink(*encoder, {o.width, o.height}, 5);
    PacketQueue queue(3);
    Renderer renderer(plan, o, cancel, sink, queue);
    std::thread render_thread([&] { renderer.run(); });
    {
      JoinGuard guard(render_thread, queue, sink);
      for (;;) {
        Packet p = queue.pop();
        if (p.error) std::rethrow_exception(p.error);
        if (p.end) break;
        if (p.message) tell(*p.message);
        if (!p.frame.empty()) {
          if (!sink.send(p.frame, p.repeat)) throw BrokenPipe();
          written += p.repeat;
        }
      }
    }
    const int status = encoder->wait();
    const std::string said = error_tail(err.get());
    if (const int full = write_failure(status, said))
      throw base::ProgramError(cannot_save(job.out_dir, full), said);
    if (status != 0) throw base::ProgramError("ffmpeg が失敗しました", said);
    // ffmpeg exits 0 also when the end of the file (its index) could not be written.
    check_written(job.ffmpeg, partial.path().string(), job.out_dir, o.out_path, said,
                  VideoShape{t.total_frames, t.total_sec}, o.fps);
  } catch (...) {
    std::string tail;
    int encoder_status = 0;
    if (encoder) {
      try {
        throw;
      } catch (const BrokenPipe&) {
        if (auto st = encoder->wait_for(std::chrono::seconds(5))) {
          encoder_status = *st;
          tail = error_tail(err.get());
        }
      } catch (...) {
      }
      encoder->close_stdin();
      encoder->kill();
      encoder->wait();
    }
    partial.remove();
    if (const int full = write_failure(encoder_status, tail))
      throw base::ProgramError(cannot_save(job.out_dir, full), tail);
    if (!tail.empty()) throw base::ProgramError(ENCODER_STOPPED, tail);
    throw;
  }
}

/// The encoded video takes the output's place (the file a link there points to: the link stays),
/// never a device's or a pipe's that appeared there meanwhile.
void move_into_place(const Job& job, BuildFiles& files) {
  base::rename_into_place(files.partial.path(), job.o.out_path,
                          "動画を保存できません: " + job.o.out_path);
  files.partial.release();
}

/// The finished video's sound.
struct Sound {
  std::optional<Loudness> loudness;
  LoudnessMiss miss = LoudnessMiss::None;
};

/// Card videos are joined to the encoded file before it takes the output's place. When the
/// join fails the unjoined video is kept at the output path, unless an earlier file is there
/// (the empty file holding an automatic name is not one). Then the sound (`sound`: the video has
/// a sound track) is measured, brought to the job's loudness when it asks for one and measured
/// again. Every file ffmpeg writes here is checked to be whole.
Sound finish(const Job& job, const Timing& t, bool sound, BuildFiles& files, const Reporter& tell) {
  const std::string& out_path = job.o.out_path;
  const std::string partial = files.partial.path().string();
  try {
    Options join_opts = job.o;
    join_opts.out_path = partial;
    attach_card_videos(job.ffmpeg, join_opts,
                       [&](const std::string&) { tell(BuildProgress::Kind::CardVideos); });
  } catch (...) {
    if (job.automatic_name || !fs::exists(out_path)) move_into_place(job, files);
    throw;
  }
  // A joined video is as long as its parts: it must open, and has then its own shape.
  const VideoShape shape =
      card_video(job.o, true) || card_video(job.o, false)
          ? check_written(job.ffmpeg, partial, job.out_dir, out_path, "", {}, job.o.fps)
          : VideoShape{t.total_frames, t.total_sec};
  Sound s;
  const std::optional<double> target = job.o.loudness;
  if (!sound) {
    if (target) s.miss = LoudnessMiss::NoSound;
    return s;
  }
  s.loudness = measure_loudness(job.ffmpeg, partial, out_path);
  if (!s.loudness) {
    if (target) s.miss = LoudnessMiss::Silent;
    return s;
  }
  if (!target) return s;
  const double gain = loudness_gain(*s.loudness, *target);
  if (gain != 0) {
    tell(BuildProgress::Kind::Loudness);
    apply_gain(job.ffmpeg, partial, gain, out_path);
    check_written(job.ffmpeg, partial, job.out_dir, out_path, "", shape, job.o.fps);
    s.loudness = measure_loudness(job.ffmpeg, partial, out_path);
  }
  // The gain is only ever held back by the true peak.
  if (!s.loudness)
    s.miss = LoudnessMiss::Silent;
  else if (std::abs(s.loudness->integrated - *target) > LOUDNESS_TOLERANCE)
    s.miss = LoudnessMiss::PeakLimited;
  return s;
}

}  // namespace

std::string text_of(const BuildProgress& step) {
  switch (step.kind) {
    case BuildProgress::Kind::Item:
      return step.item + "（" + std::to_string(step.index) + "/" + std::to_string(step.count) +
             "）";
    case BuildProgress::Kind::Turn:
      return step.item + "→" + step.next + " めくり中";
    case BuildProgress::Kind::CheckPages:
      return "ページを確かめています…";
    case BuildProgress::Kind::Voice:
      return "声を並べています…";
    case BuildProgress::Kind::TurnSounds:
      return "効果音を作っています…";
    case BuildProgress::Kind::PageSounds:
      return "ページ別の音声を置いています…";
    case BuildProgress::Kind::CardVideos:
      return "動画のカードをつないでいます…";
    case BuildProgress::Kind::Loudness:
      return "音量をそろえています…";
    case BuildProgress::Kind::Done:
      break;
  }
  return "完了";
}

bool render_sound_track(const PageList& pages, const Options& o, const std::string& out_wav) {
  JobCheck check = check_job(pages, o, CheckDepth::Plan);
  if (!check.timing) throw_problem(*check.first_error());
  const std::optional<std::string> ffmpeg = find_ffmpeg();
  if (!ffmpeg) throw ProcessingError(NO_FFMPEG);
  Job job{o, *ffmpeg, {}, std::move(check.timeline), std::move(*check.timing)};
  const Timing& t = job.timing;
  const Progress quiet;
  Reporter tell(quiet, t.total_frames);
  // The tracks go into the bundle's sound files; its partial video is never written.
  BuildFiles files{base::TempFile(".mp4"), {}, {}, {}};
  const SoundTracks tracks = make_sound_tracks(job, pages, t, files, tell);
  const auto cmd =
      sound_track_cmd(job.ffmpeg, job.o, t.total_sec, tracks.sfx_track, tracks.voice, out_wav);
  if (!cmd) return false;
  base::UniqueFd err(base::anonymous_temp_fd());
  base::Subprocess run({*cmd, false, -1, err.get()});
  if (run.wait() != 0) throw base::ProgramError("音声を作れませんでした", error_tail(err.get()));
  return true;
}

BuildResult build_video(const PageList& pages, const Options& o, const Progress& progress,
                        const std::atomic<bool>* cancel) {
  Job job = prepare_job(pages, o);
  NameClaim claim(job);
  if (job.o.cover) check_cover_place(job.o.out_path);
  const Timing& t = job.timing;
  // A cover moment past the end is refused before anything is rendered.
  const Moment cover_at = job.o.cover ? cover_moment(job.o, video_clock(job.o, t)) : Moment{};
  Reporter tell(progress, t.total_frames);
  check_pages(job, pages, t, tell, cancel);
  BuildFiles files = make_files(job);
  const SoundTracks tracks = make_sound_tracks(job, pages, t, files, tell);
  encode(job, pages, t, tracks, files, tell, cancel);
  // The encoder writes a sound track when it has a sound input; a joined card video brings one.
  const bool sound = !job.o.bgm.empty() || tracks.sfx_track || tracks.voice ||
                     card_video(job.o, true) || card_video(job.o, false);
  const Sound finished = finish(job, t, sound, files, tell);
  // The cover is written before the video takes its place, so that a cover that cannot be
  // written leaves no video, and a video that cannot be moved leaves no cover.
  std::string cover;
  if (job.o.cover) {
    write_cover(frame_plan(pages, job.o, t), job.o, cover_at, job.o.out_path);
    cover = cover_path(job.o.out_path).string();
  }
  try {
    move_into_place(job, files);
  } catch (...) {
    std::error_code ec;
    if (!cover.empty()) fs::remove(cover, ec);
    throw;
  }
  claim.keep();
  tell(BuildProgress::Kind::Done);
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(job.o.out_path, ec);
  return {job.o.out_path, ec ? 0 : bytes,    job.o.width,  job.o.height,
          cover,          finished.loudness, finished.miss};
}

}  // namespace video
