/*
 * Turns a status record into JSON for the page, and a context size and GPU setting into start
 * options.
 */
#include "runtime/opts.hpp"

namespace quorel {

Json to_json(const RuntimeStatus& s) {
  Json j = Json::object();
  j["running"] = s.running;
  j["ready"] = s.ready;
  // The optional is tested first, so a missing port becomes null rather than zero.
  j["port"] = s.port ? Json(*s.port) : Json(nullptr);
  j["model_path"] = s.model_path ? Json(*s.model_path) : Json(nullptr);
  j["binary_path"] = s.binary_path ? Json(*s.binary_path) : Json(nullptr);
  return j;
}

namespace runtime {

AccelMode accel_from_setting(std::string_view gpu_mode) {
  if (gpu_mode == "gpu") return AccelMode::Gpu;
  if (gpu_mode == "cpu") return AccelMode::Cpu;
  return AccelMode::Auto;
}

RuntimeOpts make_opts(std::uint32_t context_size, std::string_view gpu_mode) {
  // A context of 16384 still gets two slots; 32768 gets one.
  return RuntimeOpts{
      .context_size = context_size,
      .parallel = static_cast<std::uint8_t>(context_size <= 16384 ? 2 : 1),
      .accel = accel_from_setting(gpu_mode),
  };
}

}  // namespace runtime
}  // namespace quorel
