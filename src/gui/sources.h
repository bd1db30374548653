#pragma once
/// The sources and summary part of the window: the "📁 素材" tab (image folder, PDF, which pages)
/// and the summary at the top of the right panel (length, pages, warnings). It keeps the folder
/// and the PDF as last read, so that a summary reads them again only when their paths change.
#include <optional>
#include <string>

#include "form/summary.h"
#include "gui/kit.h"

namespace gui {

class Sources {
 public:
  Sources(Kit& kit, Hooks hooks) : kit_(kit), ip_(kit.ip), hooks_(std::move(hooks)) {}

  void build_tab(const std::string& f);
  /// The summary lines at the top of the right panel.
  void build_summary(const std::string& panel);

  /// Recomputes the summary of the form and shows it (an invalid form shows its warning and
  /// "—" for the figures); returns it for the other parts.
  form::Summary refresh(const form::Form& f);
  /// The options and pages of a build, the sources read again; throws base::InputError with the
  /// user's message.
  form::Selected selected(const form::Form& f, const video::EncoderLookup& find_encoder);
  /// The folder and the PDF as last read (none before the first refresh).
  const std::optional<form::Scan>& last_scan() const { return scan_; }

 private:
  /// "使うページ": all or a number of pages, from a page or at random.
  void build_page_choice(const std::string& f);
  void scan(const form::Form& f);
  void set_candidates(const std::string& text);

  Kit& kit_;
  tk::Interp& ip_;
  Hooks hooks_;
  std::optional<form::Scan> scan_;  ///< the folder and PDF as last read
  std::string folder_result_, pdf_result_, candidates_, page_choice_;
  std::string length_, info_, warnings_, pages_line_;
};

}  // namespace gui
