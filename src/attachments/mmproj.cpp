/*
 * Finds the projector file in a model's folder, first by the catalog's exact file name and, only
 * for models the catalog does not know, by scanning names.
 */
#include "attachments/mmproj.hpp"

#include <filesystem>

#include "catalog/catalog.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::optional<std::string> find_mmproj(const std::string& model_path) {
  namespace fs = std::filesystem;
  fs::path model(model_path);
  // A bare file name such as "model.gguf" has no parent path and gets no answer; the working
  // directory is not searched.
  if (!model.has_parent_path()) return std::nullopt;
  fs::path folder = model.parent_path();
  std::error_code ec;

  if (auto spec = catalog::mmproj_spec_for_model_path(model_path)) {
    fs::path proj = folder / spec->filename;
    if (fs::is_regular_file(proj, ec)) return proj.string();
    // No fall-through to the scan, which could return a projector that belongs to another model in
    // the folder.
    return std::nullopt;
  }

  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string raw = it->path().filename().string();
    if (!text::is_valid_utf8(raw)) continue;
    std::string name = ascii_lower(raw);
    if (name.find("mmproj") != std::string::npos && name.ends_with(".gguf")) return it->path().string();
  }
  return std::nullopt;
}

}  // namespace quorel::attachments
