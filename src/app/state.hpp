// The eight shared objects, registered once by the start-up hook and kept for the life of the
// process. A slot stays empty until registered; commands that need it are refused until then.
#pragma once
#include <memory>

#include "app/controls.hpp"

namespace quorel {

class Db;
struct NetworkGate;
class RuntimeState;
class EmbedRuntime;

struct AppState {
  std::shared_ptr<Db> db;
  std::shared_ptr<NetworkGate> network;
  std::shared_ptr<RuntimeState> runtime;
  std::shared_ptr<ScanControl> scan;
  std::shared_ptr<GenerationControl> generation;
  std::shared_ptr<EmbedRuntime> embed;
  std::shared_ptr<CompactControl> compact;
  std::shared_ptr<DownloadControl> download;
};

}  // namespace quorel
