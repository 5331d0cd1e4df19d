#include "chat/server_errors.hpp"

#include <format>

#include "util/text.hpp"

namespace quorel::chat {

std::string friendly_runtime_error(std::uint16_t status, std::string_view body) {
  const std::string lowered = text::ascii_lower(body);
  auto has = [&](std::string_view needle) { return lowered.find(needle) != std::string::npos; };
  if (has("roles must alternate") || has("automatic parser generation failed"))
    return "historique invalide pour ce modèle. Ouvrez une nouvelle discussion si ça continue.";
  // The server answers these two with a bare 500 or a JSON 400: they need their own advice.
  if (has("image input is not supported")) return image_without_projector_text;
  if (has("exceed_context_size_error")) return over_context_text;
  if (has("compute error")) return "le moteur a saturé (souvent plusieurs instances ou contexte trop grand). Réessayez.";
  // A bare 500 says nothing of memory: advice about the context would send the user astray.
  if (status == 500) return engine_failed_text;
  if (status == 503) return "le modèle charge encore. Réessayez dans un instant.";
  const std::string readable = text::utf8_lossy(body);
  return std::format("erreur runtime ({}): {}", status, text::cut_chars(readable, 280));
}

std::string friendly_compute_error(std::string_view message) {
  const std::string lowered = text::ascii_lower(message);
  for (std::string_view needle : {"compute", "oom", "memory"})
    if (lowered.find(needle) != std::string::npos) return "mémoire saturée côté modèle. Baissez le contexte ou réessayez.";
  return std::format("erreur runtime: {}", message);
}

}  // namespace quorel::chat
