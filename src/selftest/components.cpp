#include "selftest/components.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jconfig.h>
#include <png.h>
#include <tcl.h>
#include <tk.h>
#include <webp/decode.h>

#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/image_io.h"
#include "pdf/pdf.h"

namespace selftest::detail {

namespace {

#define VEMIDRAK_STR2(x) #x
#define VEMIDRAK_STR(x) VEMIDRAK_STR2(x)

std::string dotted(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

[[noreturn]] void fail(const std::string& name, const std::string& why) {
  throw base::ProcessingError(name + " が読めません: " + why);
}

// Arrays, the page curl's remapping, morphology and labelling: one small run of each.
std::string load_opencv() {
  cv::Mat img(8, 8, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat mx(8, 8, CV_32F), my(8, 8, CV_32F);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) mx.at<float>(y, x) = float(x) + 0.5f, my.at<float>(y, x) = float(y);
  cv::Mat out;
  cv::remap(img, out, mx, my, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  cv::Mat mask = cv::Mat::zeros(8, 8, CV_8U), grown, labels;
  mask.at<uint8_t>(2, 2) = mask.at<uint8_t>(6, 6) = 255;
  cv::dilate(mask, grown, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  if (out.size() != img.size() || cv::connectedComponents(grown, labels, 4) != 3)
    fail("OpenCV", "計算結果が正しくありません");
  return cv::getVersionString();
}

// MuPDF is linked into the project's PDF library, so the version it was built with is the one
// running.
std::string load_pdf() {
  if (!pdf::Context()) fail("PDF", "MuPDF を初期化できません");
  return pdf::mupdf_version();
}

// A JPEG and a PNG written and read back through the program's own image functions.
void load_codecs() {
  cv::Mat img(6, 10, CV_8UC3, cv::Scalar(200, 80, 80));
  for (const std::string& bytes : {base::encode_jpeg(img), base::encode_png(img)}) {
    cv::Mat back = base::decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                      "selftest", false);
    if (back.size() != img.size()) fail("画像", "読み書きした大きさが違います");
  }
}

std::string load_freetype() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) fail("FreeType", "初期化できません");
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(lib, &major, &minor, &patch);
  FT_Done_FreeType(lib);
  return dotted(major, minor, patch);
}

struct InterpDeleter {
  void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};

// Tcl with its script library, and the script library of Tk, which the window loads when it
// starts. Tk's version is the one its own script library requires. No window is created.
std::string load_tk() {
  static const bool found = (Tcl_FindExecutable(nullptr), true);
  (void)found;
  (void)Tk_GetNumMainWindows();  // the Tk library is linked and loaded
  std::unique_ptr<Tcl_Interp, InterpDeleter> interp(Tcl_CreateInterp());
  if (Tcl_Init(interp.get()) != TCL_OK)
    fail("Tk",
         std::string("Tcl のスクリプトが見つかりません: ") + Tcl_GetStringResult(interp.get()));
  const char* script = "file join [file dirname [info library]] tk[info tclversion] tk.tcl";
  if (Tcl_Eval(interp.get(), script) != TCL_OK) fail("Tk", Tcl_GetStringResult(interp.get()));
  const std::string tk_tcl = Tcl_GetStringResult(interp.get());
  std::ifstream in(tk_tcl);
  if (!in) fail("Tk", "スクリプトが見つかりません: " + tk_tcl);
  const std::string marker = "package require -exact Tk ";
  for (std::string line; std::getline(in, line);) {
    if (auto at = line.find(marker); at != std::string::npos) {
      std::string v = line.substr(at + marker.size());
      v.erase(0, v.find_first_not_of(" \t"));
      v = v.substr(0, v.find_first_of(" \t\r"));
      if (!v.empty()) return v;
    }
  }
  fail("Tk", "版を読み取れません: " + tk_tcl);
}

}  // namespace

std::vector<std::string> component_names() {
  return {"OpenCV", "PDF", "JPEG", "PNG", "WebP", "FreeType", "Tk"};
}

std::vector<Component> load_components() {
  std::vector<Component> out;
  out.push_back({"OpenCV", load_opencv()});
  out.push_back({"MuPDF", load_pdf()});
  load_codecs();
  // libturbojpeg has no version call; libjpeg-turbo keeps its interface within a major version,
  // so the version of the headers names the library's line.
  out.push_back({"libjpeg-turbo", VEMIDRAK_STR(LIBJPEG_TURBO_VERSION)});
  out.push_back({"libpng", png_get_libpng_ver(nullptr)});
  const int webp = WebPGetDecoderVersion();
  out.push_back({"libwebp", dotted(webp >> 16, (webp >> 8) & 0xff, webp & 0xff)});
  out.push_back({"FreeType", load_freetype()});
  out.push_back({"Tk", load_tk()});
  return out;
}

}  // namespace selftest::detail
