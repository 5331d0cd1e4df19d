/*
 * Loads the settings, parses the context size with 32768 as fallback value, and leaves the slot
 * count to make_opts.
 */
#include "runtime/opts.hpp"
#include "settings/settings.hpp"

namespace quorel {

Result<RuntimeOpts> runtime_opts_from_db(Db& db) {
  auto s = settings::load(db);
  if (!s) return fail(s.error());
  const std::uint32_t context =
      settings::parse_u32(s->context_size, 32768, {8192, 16384, 32768, 65536, 131072, 262144});
  return runtime::make_opts(context, s->gpu_mode);
}

}  // namespace quorel
