#include "form/preview.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <opencv2/imgproc.hpp>

#include "base/rng.h"
#include "engine/card.h"
#include "engine/flip.h"
#include "engine/flip_frame.h"
#include "engine/phone.h"
#include "video/mode_text.h"

namespace form {

namespace {

// The card item of a card that takes part: an image card, or a text card with its URL.
PreviewItem card_item(video::CardKind kind, const std::string& text, const std::string& url,
                      const std::string& image) {
  PreviewItem it;
  if (kind == video::CardKind::Image) {
    it.kind = PreviewItem::Kind::CardImage;
    it.image = image;
  } else {
    it.kind = PreviewItem::Kind::Card;
    it.text = text;
    it.url = url;
  }
  return it;
}

}  // namespace

std::vector<Transition> transitions(const video::Options& o, const video::PageList& chosen,
                                    bool intro, bool outro) {
  std::vector<std::pair<std::string, PreviewItem>> items;
  if (intro)
    items.emplace_back("タイトル",
                       card_item(o.intro.kind, o.intro.text, o.intro.url, o.intro.image));
  for (const video::PageEntry& p : chosen) {
    PreviewItem it;
    it.page = p.src;
    items.emplace_back(video::page_label(p), it);
  }
  if (outro)
    items.emplace_back("ラスト", card_item(o.outro.kind, o.outro.text, o.outro.url, o.outro.image));
  std::vector<Transition> out;
  if (items.size() == 1) out.push_back({items[0].first + "（1枚のみ）", items[0].second, {}});
  for (size_t i = 0; i + 1 < items.size(); ++i)
    out.push_back(
        {items[i].first + " → " + items[i + 1].first, items[i].second, items[i + 1].second});
  return out;
}

int keep_index(int old_index, int entries) {
  if (entries <= 0) return -1;
  return std::min(std::max(old_index, 0), entries - 1);
}

PreviewCache::Key PreviewCache::key_of(const PreviewItem& item, int W, int H,
                                       const video::Options& o) {
  std::string payload, look;
  switch (item.kind) {
    case PreviewItem::Kind::Page:
      // The full path, not the PDF's file name alone: two books of one name in two folders
      // are two different books.
      if (const auto* pdf = std::get_if<video::PdfSrc>(&item.page))
        payload = pdf->pdf + "#" + std::to_string(pdf->index + 1);
      else
        payload = std::get<std::string>(item.page);
      break;
    case PreviewItem::Kind::Card:
      payload = item.text + '\0' + item.url;
      look = std::string(video::mode_text(o.card_style)) + '\0' + o.card_font + '\0' +
             std::to_string(o.card_font_index) + '\0' + std::to_string(o.card_size) + '\0' +
             (o.card_vertical ? "v" : "h");
      break;
    case PreviewItem::Kind::CardImage:
      payload = item.image;
      break;
  }
  return {int(item.kind), payload, W, H, video::mode_text(o.bg_mode), look};
}

engine::Page PreviewCache::prepare(const PreviewItem& item, int W, int H, const video::Options& o) {
  switch (item.kind) {
    case PreviewItem::Kind::Card:
      return engine::make_card_page(item.text, W, H, o.card_style, o.card_font, o.card_font_index,
                                    o.card_size, o.card_vertical, item.url);
    case PreviewItem::Kind::CardImage:
      return engine::prepare_page(item.image, W, H, o.bg_mode);
    case PreviewItem::Kind::Page:
      break;
  }
  return engine::prepare_page(video::load_source(item.page, W, H), W, H, o.bg_mode);
}

const engine::Page& PreviewCache::put(const PreviewItem& item, int W, int H,
                                      const video::Options& o, engine::Page p) {
  Key key = key_of(item, W, H, o);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= MAX_ENTRIES) clear();
  ++prepared_;
  return cache_.emplace(std::move(key), std::move(p)).first->second;
}

const engine::Page& PreviewCache::page(const PreviewItem& item, int W, int H,
                                       const video::Options& o) {
  if (auto it = cache_.find(key_of(item, W, H, o)); it != cache_.end()) return it->second;
  return put(item, W, H, o, prepare(item, W, H, o));
}

const engine::Page& PreviewCache::zoomed(const PreviewItem& item, int W, int H,
                                         const video::Options& o) {
  const engine::Page p = page(item, W, H, o);  // may empty both maps
  auto key = std::pair{key_of(item, W, H, o), 1 + o.zoom};
  if (auto it = zoomed_.find(key); it != zoomed_.end()) return it->second;
  if (zoomed_.size() >= MAX_ENTRIES) zoomed_.clear();
  return zoomed_.emplace(std::move(key), engine::zoom_page(p, 1 + o.zoom)).first->second;
}

cv::Size preview_size(const video::Options& o) { return {o.width / 2, o.height / 2}; }

cv::Mat render_preview(const Transition& tr, double t, const video::Options& o,
                       PreviewCache& cache) {
  const cv::Size half = preview_size(o);
  std::shared_ptr<const engine::PhoneLayout> phone;
  int W = half.width, H = half.height;
  if (o.phone_frame) {
    phone = engine::phone_layout(half.width, half.height, o.phone_outside);
    W = phone->sw;
    H = phone->sh;
  }
  // A new transition: B is prepared on a second thread while A is prepared here.
  std::future<engine::Page> b_ready;
  if (tr.b && o.flip_on && !cache.contains(*tr.b, W, H, o) && !cache.contains(tr.a, W, H, o))
    b_ready = std::async(std::launch::async,
                         [&tr, W, H, &o] { return PreviewCache::prepare(*tr.b, W, H, o); });
  // Copies share pixels, so A stays valid when preparing B empties the cache.
  const engine::Page a = tr.a.kind == PreviewItem::Kind::Page && o.zoom > 0.0001
                             ? cache.zoomed(tr.a, W, H, o)
                             : cache.page(tr.a, W, H, o);
  cv::Mat img;
  if (!tr.b || !o.flip_on) {
    img = a.canvas();
  } else {
    const engine::Page& b =
        b_ready.valid() ? cache.put(*tr.b, W, H, o, b_ready.get()) : cache.page(*tr.b, W, H, o);
    base::Rng rng(1);
    const engine::FlipParams params =
        engine::make_flip_params(rng, o.human, o.shadow, o.curl_radius, o.overhang);
    img = engine::render_flip(a, b, engine::humanize_progress(t), o.direction, params, o.style);
  }
  if (phone) img = engine::phone_wrap(img, *phone);
  return img;
}

PlayStep play_step(double position) {
  const double next = position + PLAY_STEP;
  return {std::min(next, 1.0), next >= 1.0};
}

cv::Mat fit_preview(const cv::Mat& img, int area_w, int area_h) {
  const int bw = std::min(std::max(80, area_w - 4), MAX_PHOTO_SIDE);
  const int bh = std::min(std::max(80, area_h - 4), MAX_PHOTO_SIDE);
  const double scale = std::min(double(bw) / img.cols, double(bh) / img.rows);
  const int w = std::max(1, int(std::nearbyint(img.cols * scale)));
  const int h = std::max(1, int(std::nearbyint(img.rows * scale)));
  if (w == img.cols && h == img.rows) return img;
  cv::Mat out;
  cv::resize(img, out, {w, h}, 0, 0, cv::INTER_CUBIC);
  return out;
}

}  // namespace form
