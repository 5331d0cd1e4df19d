/*
 * Hands the scan three stateless callbacks, so candidates, images and readable text are decided by
 * the attachments' own rules rather than by a second set.
 */
#include "attachments/read.hpp"
#include "attachments/types.hpp"
#include "sources/scan.hpp"

namespace quorel::sources {

FileReader attachment_reader() {
  return FileReader{
      .is_candidate = [](const std::filesystem::path& p) { return attachments::is_source_candidate(p); },
      .is_image = [](const std::filesystem::path& p) { return attachments::is_image_path(p); },
      .read_text = [](const std::filesystem::path& p) { return attachments::read_index_text(p); },
  };
}

}  // namespace quorel::sources
