/*
 * Puts fresh scan, generation, compaction and download controls in the state once the data
 * directory resolves; if it does not, the state stays untouched.
 */
#include "lib.hpp"
#include "paths/paths.hpp"

namespace quorel {

Status boot_app(AppState& state) {
  auto data_dir = paths::app_data_dir();
  if (!data_dir) return fail(data_dir.error());

  state.scan = std::make_shared<ScanControl>();
  state.generation = std::make_shared<GenerationControl>();
  state.compact = std::make_shared<CompactControl>();
  state.download = std::make_shared<DownloadControl>();
  return {};
}

void on_exit(AppState&) {}

}  // namespace quorel
