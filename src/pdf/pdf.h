#pragma once
/// Reading PDF files with MuPDF. This library is shared by every program of the project so
/// that MuPDF and its built-in fonts are installed once; it exports only what this header
/// declares. Nothing here throws: failures come back as empty objects or status values, and
/// the callers word the messages. A Context and the Documents and Pixmaps made with it belong
/// to one thread at a time.
#include <cstddef>
#include <optional>
#include <string>

#define PDF_API __attribute__((visibility("default")))

struct fz_context;
struct fz_document;
struct fz_pixmap;

namespace pdf {

/// MuPDF's state for one thread, with the document handlers registered and MuPDF's own error
/// and warning messages silenced. Move-only; false when MuPDF cannot set one up.
class PDF_API Context {
 public:
  Context();
  ~Context();
  Context(Context&& other) noexcept;
  Context& operator=(Context&& other) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  explicit operator bool() const { return ctx_ != nullptr; }

 private:
  friend struct Access;
  fz_context* ctx_ = nullptr;
};

/// An open document. It keeps a pointer to the Context that opened it, which must outlive it.
/// Move-only; false when empty.
class PDF_API Document {
 public:
  Document() = default;
  ~Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  explicit operator bool() const { return doc_ != nullptr; }

 private:
  friend struct Access;
  fz_context* ctx_ = nullptr;
  fz_document* doc_ = nullptr;
};

/// A rasterised page: RGB, three bytes a pixel without alpha, rows `stride` bytes apart.
/// Move-only; false when empty.
class PDF_API Pixmap {
 public:
  Pixmap() = default;
  ~Pixmap();
  Pixmap(Pixmap&& other) noexcept;
  Pixmap& operator=(Pixmap&& other) noexcept;
  Pixmap(const Pixmap&) = delete;
  Pixmap& operator=(const Pixmap&) = delete;
  explicit operator bool() const { return pix_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::ptrdiff_t stride() const { return stride_; }
  const unsigned char* row(int y) const { return samples_ + y * stride_; }

 private:
  friend struct Access;
  fz_context* ctx_ = nullptr;
  fz_pixmap* pix_ = nullptr;
  int width_ = 0, height_ = 0;
  std::ptrdiff_t stride_ = 0;
  const unsigned char* samples_ = nullptr;
};

enum class OpenStatus {
  Opened,         ///< `doc` is open; `pages` counted
  Unreadable,     ///< not a file MuPDF can open (damaged, cut, not a PDF)
  NeedsPassword,  ///< encrypted: `doc` is open but its pages cannot be read (`pages` is 0)
};
struct Opened {
  OpenStatus status = OpenStatus::Unreadable;
  Document doc;
  int pages = 0;
};
/// Opens the file at `path` (a file name in the system's encoding).
PDF_API Opened open_document(Context& ctx, const std::string& path);

/// The number of pages, 0 when it cannot be read.
PDF_API int page_count(const Document& doc);

/// Whether the reader had to rebuild the file's table of objects (a cut or damaged file, or
/// not a PDF at all); a document that is not a PDF counts as rebuilt.
PDF_API bool was_repaired(const Document& doc);

/// The size of a page's rectangle in points; nothing when the page cannot be read.
struct PageSize {
  float width = 0, height = 0;
};
PDF_API std::optional<PageSize> page_size(const Document& doc, int index);

/// The page rasterised at `zoom` pixels a point (RGB, no alpha); empty when it cannot be drawn.
PDF_API Pixmap render_page(const Document& doc, int index, float zoom);

/// The version of MuPDF this library was built with ("1.21.1").
PDF_API const char* mupdf_version();

}  // namespace pdf
