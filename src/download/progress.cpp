/*
 * Turns a download's progress into the JSON object of its events and picks the event name by
 * comparing the kind with one literal.
 */
#include "download/progress.hpp"

namespace quorel::download {

Json to_json(const DownloadProgress& p) {
  Json j;
  j["kind"] = p.kind;
  j["downloaded"] = p.downloaded;
  j["total"] = p.total ? Json(*p.total) : Json(nullptr);
  j["done"] = p.done;
  j["error"] = p.error ? Json(*p.error) : Json(nullptr);
  return j;
}

std::string_view download_event_name(std::string_view kind) {
  return kind == "runtime" ? "runtime:download" : "model:download";
}

}  // namespace quorel::download
