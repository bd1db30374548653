// The window's live preview and summary: one scrub step with both pages cached, choosing a new
// transition (pages prepared from scratch), and the summary of a large folder and PDF. The
// output is 1080×1920 with the default look; the example chapter's pages (1000×1400 JPEGs).
#include <benchmark/benchmark.h>
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/image_io.h"
#include "form/summary.h"
#include "preview/preview.h"
#include "tests/support/pdf_maker.h"

namespace {

namespace fs = std::filesystem;

const fs::path CHAPTER = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";

form::Transition jpeg_turn() {
  video::FrameItem a, b;
  a.page = (CHAPTER / "P001.jpg").string();
  b.page = (CHAPTER / "P002.jpg").string();
  return {"P001 → P002", a, b};
}

// A B5-sized two-page PDF (points).
const fs::path& two_page_pdf() {
  static base::TempDir dir;
  static const fs::path p = dir.path() / "book.pdf";
  if (!fs::exists(p)) testing_support::write_pdf(p, {{516, 729}, {516, 729}});
  return p;
}

form::Transition pdf_turn() {
  video::FrameItem a, b;
  a.page = video::PdfSrc{two_page_pdf().string(), 0};
  b.page = video::PdfSrc{two_page_pdf().string(), 1};
  return {"PDF p.1 → PDF p.2", a, b};
}

video::Options look(bool phone) {
  video::Options o = form::collect(form::Form{});
  o.phone_frame = phone;
  return o;
}

// Moving the slider: zoom, the curl at half size, the phone frame, the fit into 300×533.
void BM_ScrubStep(benchmark::State& state) {
  const video::Options o = look(state.range(0) != 0);
  const form::Transition tr = jpeg_turn();
  preview::PreviewCache cache;
  preview::render_preview(tr, 0.45, o, cache);
  double t = 0.1;
  for (auto _ : state) {
    const cv::Mat img = preview::fit_preview(preview::render_preview(tr, t, o, cache), 304, 537);
    benchmark::DoNotOptimize(img.data);
    t = t >= 0.9 ? 0.1 : t + 0.05;
  }
  if (cache.prepared() != 2) state.SkipWithError("pages were prepared again");
}
BENCHMARK(BM_ScrubStep)->Arg(0)->Arg(1)->ArgName("phone")->Unit(benchmark::kMillisecond);

// A Tk interpreter with a photo shown in a label, when a display is available; else null.
Tcl_Interp* photo_window() {
  static Tcl_Interp* ip = [] {
    Tcl_Interp* in = Tcl_CreateInterp();
    if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK ||
        Tcl_Eval(in, "image create photo pv; label .l -image pv; pack .l; update") != TCL_OK) {
      Tcl_DeleteInterp(in);
      return static_cast<Tcl_Interp*>(nullptr);
    }
    return in;
  }();
  return ip;
}

// The scrub step with the picture put into the Tk photo as opaque RGB and drawn.
void BM_ScrubStepPhoto(benchmark::State& state) {
  Tcl_Interp* ip = photo_window();
  if (!ip) {
    state.SkipWithError("no display");
    return;
  }
  const video::Options o = look(state.range(0) != 0);
  const form::Transition tr = jpeg_turn();
  preview::PreviewCache cache;
  preview::render_preview(tr, 0.45, o, cache);
  Tk_PhotoHandle ph = Tk_FindPhoto(ip, "pv");
  double t = 0.1;
  for (auto _ : state) {
    cv::Mat img = preview::fit_preview(preview::render_preview(tr, t, o, cache), 304, 537);
    if (!img.isContinuous()) img = img.clone();
    Tk_PhotoImageBlock b{img.data, img.cols, img.rows, int(img.step), 3, {0, 1, 2, -1}};
    Tk_PhotoSetSize(ip, ph, img.cols, img.rows);
    Tk_PhotoPutBlock(ip, ph, &b, 0, 0, img.cols, img.rows, TK_PHOTO_COMPOSITE_SET);
    Tcl_Eval(ip, "update idletasks");
    t = t >= 0.9 ? 0.1 : t + 0.05;
  }
}
BENCHMARK(BM_ScrubStepPhoto)->Arg(0)->Arg(1)->ArgName("phone")->Unit(benchmark::kMillisecond);

// Choosing another transition: both pages prepared from their files, then one picture.
void BM_NewTransition(benchmark::State& state) {
  const video::Options o = look(false);
  const form::Transition tr = state.range(0) ? pdf_turn() : jpeg_turn();
  for (auto _ : state) {
    preview::PreviewCache cache;
    const cv::Mat img = preview::fit_preview(preview::render_preview(tr, 0.45, o, cache), 304, 537);
    benchmark::DoNotOptimize(img.data);
  }
}
BENCHMARK(BM_NewTransition)->Arg(0)->Arg(1)->ArgName("pdf")->Unit(benchmark::kMillisecond);

// The summary refresh: reading the folder (or the PDF's page count) and the whole summary.
void BM_Refresh(benchmark::State& state) {
  static base::TempDir dir;
  form::Form f;
  if (state.range(0)) {
    const fs::path pdf = dir.path() / "novel.pdf";
    if (!fs::exists(pdf))
      testing_support::write_pdf(pdf, std::vector(300, std::pair{516.0, 729.0}));
    f.use_dir = false;
    f.use_pdf = true;
    f.pdf = pdf.string();
  } else {
    const fs::path folder = dir.path() / "pages";
    if (!fs::exists(folder)) {
      fs::create_directory(folder);
      const cv::Mat tiny(14, 10, CV_8UC3, cv::Scalar::all(255));
      for (int i = 1; i <= 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "P%04d.jpg", i);
        base::write_image(folder / name, tiny);
      }
    }
    f.folder = folder.string();
  }
  for (auto _ : state) {
    const form::Summary s = form::summarize(f, form::scan(f));
    if (s.state != form::Summary::State::Ready) state.SkipWithError(s.warn.c_str());
    benchmark::DoNotOptimize(s.len.data());
  }
}
BENCHMARK(BM_Refresh)->Arg(0)->Arg(1)->ArgName("pdf")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
