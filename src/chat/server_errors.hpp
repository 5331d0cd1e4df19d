// The inference server's failures as one short French sentence, the texts the page matches.
// Pure; never fail. Only ASCII case is ignored when matching.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel::chat {

// For an answer whose HTTP status is outside 200..299 (body empty when it could not be read).
std::string friendly_runtime_error(std::uint16_t status, std::string_view body);

// For an error object inside a successful answer; callers pass "erreur runtime" without message.
std::string friendly_compute_error(std::string_view message);

inline constexpr const char* no_error_message_text = "erreur runtime";

// An image sent to a model started without its vision projector.
inline constexpr const char* image_without_projector_text =
    "ce modèle ne lit pas les images sans son projecteur vision (mmproj). Rouvrez Modèles pour le télécharger, "
    "puis réessayez.";
// The server failed on the request without saying why (HTTP 500).
inline constexpr const char* engine_failed_text = "le moteur local a échoué (erreur 500). Réessayez.";
// A request longer than the server's context.
inline constexpr const char* over_context_text =
    "discussion trop longue pour le contexte du modèle. Compactez-la, ou augmentez le contexte dans Réglages, "
    "puis réessayez.";

}  // namespace quorel::chat
