/*
 * Wraps MuPDF's context, document and pixmap handles in move-only owners, and runs each MuPDF call
 * that can fail inside fz_try so its errors come back as null handles, false, zero or empty
 * results. Access is the one friend that reaches the private handles, so the free functions can
 * build a Document from an opened fz_document and a Pixmap from a rendered fz_pixmap. A Context
 * comes first; open_document gives a Document holding that same fz_context, which page_size and
 * render_page then use.
 */
#include "pdf/pdf.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <mutex>
#include <utility>

// fz_try is setjmp-based: every try block lives in a small C-style function with trivially
// destructible locals, and no C++ exception is thrown anywhere in this library.

namespace pdf {

// Reads and fills the owners' private fields; the pixmap's size, stride and sample pointer are
// copied once here, so its accessors need no context.
struct Access {
  static fz_context* ctx(const Context& c) { return c.ctx_; }
  static fz_context* ctx(const Document& d) { return d.ctx_; }
  static fz_document* doc(const Document& d) { return d.doc_; }
  static Document document(fz_context* ctx, fz_document* doc) {
    Document d;
    d.ctx_ = ctx;
    d.doc_ = doc;
    return d;
  }
  static Pixmap pixmap(fz_context* ctx, fz_pixmap* pix) {
    Pixmap p;
    p.ctx_ = ctx;
    p.pix_ = pix;
    p.width_ = fz_pixmap_width(ctx, pix);
    p.height_ = fz_pixmap_height(ctx, pix);
    p.stride_ = fz_pixmap_stride(ctx, pix);
    p.samples_ = fz_pixmap_samples(ctx, pix);
    return p;
  }
};

namespace {

std::mutex& context_mutex() {
  static std::mutex m;  // fz_new_context writes a process-wide seed
  return m;
}

void quiet(void*, const char*) {}

// Opens the document; nullptr on failure. *needs_password set for encrypted files.
fz_document* try_open(fz_context* ctx, const char* path, int* needs_password, int* pages) {
  // volatile so the value set inside fz_try is still defined after the longjmp into fz_catch,
  // which then drops a document whose password check or page count failed.
  fz_document* volatile doc = nullptr;
  fz_try(ctx) {
    doc = fz_open_document(ctx, path);
    *needs_password = fz_needs_password(ctx, doc);
    *pages = *needs_password ? 0 : fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    if (doc) fz_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

// Page rectangle in points; false on failure.
bool page_bounds(fz_context* ctx, fz_document* doc, int index, float* w, float* h) {
  // volatile for the same longjmp reason; fz_always drops the page on success and on failure
  // alike.
  fz_page* volatile page = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    fz_rect r = fz_bound_page(ctx, page);
    *w = r.x1 - r.x0;
    *h = r.y1 - r.y0;
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { return false; }
  return true;
}

// Rasterises at scale z into a new pixmap (RGB, no alpha); nullptr on failure.
fz_pixmap* rasterise(fz_context* ctx, fz_document* doc, int index, float z) {
  fz_pixmap* volatile pix = nullptr;
  fz_try(ctx) {
    pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_scale(z, z), fz_device_rgb(ctx), 0);
  }
  fz_catch(ctx) { return nullptr; }
  return pix;
}

}  // namespace

Context::Context() {
  // The lock serialises context creation across threads; when fz_new_context fails ctx_ stays
  // null, the object tests false and open_document returns Unreadable for it.
  std::lock_guard<std::mutex> lock(context_mutex());
  ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (ctx_) {
    // Silenced before any document is opened, so failures reach callers only as empty results.
    fz_set_error_callback(ctx_, quiet, nullptr);
    fz_set_warning_callback(ctx_, quiet, nullptr);
    fz_register_document_handlers(ctx_);
  }
}

Context::~Context() { fz_drop_context(ctx_); }

Context::Context(Context&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Context& Context::operator=(Context&& other) noexcept {
  // The self-check keeps a self-move from dropping the context it is about to keep; otherwise the
  // old context is dropped before the other's is taken.
  if (this != &other) {
    fz_drop_context(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

Document::~Document() {
  if (doc_) fz_drop_document(ctx_, doc_);
}

Document::Document(Document&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), doc_(std::exchange(other.doc_, nullptr)) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    if (doc_) fz_drop_document(ctx_, doc_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    doc_ = std::exchange(other.doc_, nullptr);
  }
  return *this;
}

Pixmap::~Pixmap() {
  if (pix_) fz_drop_pixmap(ctx_, pix_);
}

Pixmap::Pixmap(Pixmap&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)),
      pix_(std::exchange(other.pix_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      samples_(std::exchange(other.samples_, nullptr)) {}

Pixmap& Pixmap::operator=(Pixmap&& other) noexcept {
  if (this != &other) {
    if (pix_) fz_drop_pixmap(ctx_, pix_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    pix_ = std::exchange(other.pix_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    samples_ = std::exchange(other.samples_, nullptr);
  }
  return *this;
}

// out starts Unreadable with an empty doc, which is what a false Context or a failed open returns;
// an encrypted file comes back open with NeedsPassword and 0 pages.
Opened open_document(Context& ctx, const std::string& path) {
  Opened out;
  if (!ctx) return out;
  int needs_password = 0, pages = 0;
  fz_document* doc = try_open(Access::ctx(ctx), path.c_str(), &needs_password, &pages);
  if (!doc) return out;
  out.doc = Access::document(Access::ctx(ctx), doc);
  out.status = needs_password ? OpenStatus::NeedsPassword : OpenStatus::Opened;
  out.pages = pages;
  return out;
}

int page_count(const Document& d) {
  fz_context* ctx = Access::ctx(d);
  if (!ctx) return 0;
  // volatile for the longjmp out of fz_try; a failed count gives 0.
  volatile int pages = 0;
  fz_try(ctx) { pages = fz_count_pages(ctx, Access::doc(d)); }
  fz_catch(ctx) { pages = 0; }
  return pages;
}

bool was_repaired(const Document& d) {
  fz_context* ctx = Access::ctx(d);
  if (!ctx) return true;
  // pdf_specifics gives null for a document that is not a PDF, which is reported as repaired, as
  // are an empty Document and a failed query.
  pdf_document* doc = pdf_specifics(ctx, Access::doc(d));
  if (!doc) return true;
  volatile int repaired = 1;
  fz_try(ctx) { repaired = pdf_was_repaired(ctx, doc); }
  fz_catch(ctx) { repaired = 1; }
  return repaired != 0;
}

std::optional<PageSize> page_size(const Document& d, int index) {
  PageSize size;
  if (!d || !page_bounds(Access::ctx(d), Access::doc(d), index, &size.width, &size.height))
    return std::nullopt;
  return size;
}

Pixmap render_page(const Document& d, int index, float zoom) {
  if (!d) return {};
  fz_context* ctx = Access::ctx(d);
  // zoom scales both axes: a 600×800 point page at zoom 2 gives about 1200×1600 pixels.
  fz_pixmap* pix = rasterise(ctx, Access::doc(d), index, zoom);
  if (!pix) return {};
  // Wrapped before the checks, so returning an empty Pixmap still drops the rendered one through
  // out's destructor.
  Pixmap out = Access::pixmap(ctx, pix);
  if (fz_pixmap_components(ctx, pix) != 3 || out.width() <= 0 || out.height() <= 0) return {};
  return out;
}

const char* mupdf_version() { return FZ_VERSION; }

}  // namespace pdf
