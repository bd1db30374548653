#pragma once
/// The libraries this build is made of, as the self-test names and loads them.
#include <string>
#include <vector>

namespace selftest::detail {

/// A loaded component: the library that serves it and the version that library reports.
struct Component {
  std::string library;
  std::string version;
};

/// The components in the order the report names them: OpenCV (page-curl remapping, arrays,
/// morphology and labelling), the PDF library, the image codecs, the font reader and Tk.
std::vector<std::string> component_names();

/// Loads every component, exercising each with a tiny piece of work, and returns the versions
/// read from the libraries. Throws base::ProcessingError naming the first that fails.
std::vector<Component> load_components();

}  // namespace selftest::detail
