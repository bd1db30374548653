#pragma once
/// Checks made before a video is rendered, so that a broken page or an unusable output path
/// stops the build at once instead of after minutes of rendering.
#include <atomic>
#include <string>
#include <vector>

#include "video/options.h"
#include "video/sources.h"

namespace video {

/// The image files a build will decode: the image pages (PDF pages are rendered from a file
/// already opened when it was listed), then the opening and closing card images when present.
std::vector<std::string> image_files_of(const PageList& pages,
                                        const std::vector<std::string>& card_images = {});

/// Decodes every file (JPEGs at 1/8 scale, which still reads every byte) on all processors.
/// The first broken file in list order ends the check with its base::ProcessingError, which
/// names the file; base::Cancelled when `cancel` is set.
void check_page_files(const std::vector<std::string>& files,
                      const std::atomic<bool>* cancel = nullptr);

/// Refuses, with a base::ProcessingError in Japanese, an output path that names a folder, has an
/// extension other than .mp4 (any letter case), or that base::check_output_path refuses (a
/// device, a FIFO, a socket, a folder that does not exist or where no file can be created).
void check_output_path(const std::string& out_path);

}  // namespace video
