/*
 * Holds a fixed list of models, written out in code, and turns it into JSON. curated_catalog takes
 * the hub address from hub_base, joins it to the paths of each model and passes the thirteen
 * strings of a row to entry, which packs them into a CatalogModel. The two to_json overloads
 * render one model or a whole list, the second calling the first for each element. The labels for
 * size and memory are display text: no code here parses them or checks them against the files.
 */
#include "catalog/catalog.hpp"

#include "network/endpoints.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace quorel::catalog {
namespace {

// Each path in the table begins with a slash, so the base must end without one: a hub address
// ending in "/" would otherwise put "//ggml-org/..." in the download addresses.
std::string hub_base() { return url::trim_trailing_slashes(endpoints::model_hub_url()); }

}  // namespace

// The thirteen parameters are all strings, so two arguments swapped in a call still compile; their
// order is that of the fields in CatalogModel. The projector arguments fill optional fields, which
// are therefore set even when the argument is empty. A model without a projector needs those two
// fields reset after the call, or to_json writes "" instead of null.
CatalogModel entry(std::string id, std::string name, std::string description, std::string filename, std::string url,
                   std::string size_label, std::string ram_label, std::string license, std::string tier,
                   std::string params, std::string family, std::string mmproj_filename, std::string mmproj_url) {
  // The braces fill the fields by position, so a field added to the struct has to take the same
  // place here. Moving the parameters spares a second copy of strings built for the call.
  return CatalogModel{std::move(id),        std::move(name),       std::move(description), std::move(filename),
                      std::move(url),       std::move(size_label), std::move(ram_label),   std::move(license),
                      std::move(tier),      std::move(params),     std::move(family),      std::move(mmproj_filename),
                      std::move(mmproj_url)};
}

// Rows run from the smallest tier to the largest, three to a tier, and each tier goes with one
// memory label: "4 Go min" for minimal, then 8, 16, 32 and 64. A model's file name repeats the
// last part of its address, but a projector's may not: the 4B and 8B Qwen3-VL models both fetch
// "mmproj-F16.gguf", and their local names carry the model's name so that they do not collide in
// one folder.
std::vector<CatalogModel> curated_catalog() {
  // Read once per call, so the rows of one list all point at the same hub even if the address
  // changes meanwhile.
  const std::string hub = hub_base();
  return {
      entry("gemma4-e2b-q4", "Gemma 4 E2B", "Posez une question ou collez une image, réponse nette.", "gemma-4-E2B-it-Q4_0.gguf", hub + "/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_0.gguf", "2.7 Go", "4 Go min", "Gemma", "minimal", "E2B", "Gemma", "mmproj-gemma-4-E2B-it-Q8_0.gguf", hub + "/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/mmproj-gemma-4-E2B-it-Q8_0.gguf"),
      entry("qwen3vl-4b-q4", "Qwen3-VL 4B", "Léger et vif : texte et images, même sur machine modeste.", "Qwen3-VL-4B-Instruct-Q4_K_M.gguf", hub + "/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/Qwen3-VL-4B-Instruct-Q4_K_M.gguf", "2.3 Go", "4 Go min", "Apache-2.0", "minimal", "4B", "Qwen", "mmproj-Qwen3-VL-4B-Instruct-F16.gguf", hub + "/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"),
      entry("granite-vision-32-2b-q4", "Granite Vision 3.2", "Vision IBM : documents, captures et OCR sur machine légère.", "granite-vision-3.2-2b-Q4_K_M.gguf", hub + "/ibm-research/granite-vision-3.2-2b-GGUF/resolve/main/granite-vision-3.2-2b-Q4_K_M.gguf", "1.5 Go", "4 Go min", "Apache-2.0", "minimal", "2B", "IBM", "mmproj-granite-vision-3.2-2b-f16.gguf", hub + "/ibm-research/granite-vision-3.2-2b-GGUF/resolve/main/mmproj-model-f16.gguf"),
      entry("gemma4-e4b-q4", "Gemma 4 E4B", "Rédigez, reformulez et analysez une image sans effort.", "gemma-4-E4B-it-Q4_0.gguf", hub + "/ggml-org/gemma-4-E4B-it-GGUF/resolve/main/gemma-4-E4B-it-Q4_0.gguf", "4.3 Go", "8 Go min", "Gemma", "medium", "E4B", "Gemma", "mmproj-gemma-4-E4B-it-Q8_0.gguf", hub + "/ggml-org/gemma-4-E4B-it-GGUF/resolve/main/mmproj-gemma-4-E4B-it-Q8_0.gguf"),
      entry("qwen3vl-8b-q4", "Qwen3-VL 8B", "Polyvalent : rédaction, raisonnement et lecture d’image.", "Qwen3-VL-8B-Instruct-Q4_K_M.gguf", hub + "/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/Qwen3-VL-8B-Instruct-Q4_K_M.gguf", "4.7 Go", "8 Go min", "Apache-2.0", "medium", "8B", "Qwen", "mmproj-Qwen3-VL-8B-Instruct-F16.gguf", hub + "/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"),
      entry("internvl3-8b-q4", "InternVL3 8B", "Vision OpenGVLab : schémas, UI et documents détaillés.", "InternVL3-8B-Instruct-Q4_K_M.gguf", hub + "/ggml-org/InternVL3-8B-Instruct-GGUF/resolve/main/InternVL3-8B-Instruct-Q4_K_M.gguf", "4.7 Go", "8 Go min", "MIT", "medium", "8B", "InternVL", "mmproj-InternVL3-8B-Instruct-Q8_0.gguf", hub + "/ggml-org/InternVL3-8B-Instruct-GGUF/resolve/main/mmproj-InternVL3-8B-Instruct-Q8_0.gguf"),
      entry("gemma4-26b-a4b-q4", "Gemma 4 26B", "Peaufinez un brief, une relecture ou une analyse visuelle.", "gemma-4-26B-A4B-it-Q4_0.gguf", hub + "/ggml-org/gemma-4-26B-A4B-it-GGUF/resolve/main/gemma-4-26B-A4B-it-Q4_0.gguf", "13.6 Go", "16 Go min", "Gemma", "high", "26B MoE", "Gemma", "mmproj-gemma-4-26B-A4B-it-Q8_0.gguf", hub + "/ggml-org/gemma-4-26B-A4B-it-GGUF/resolve/main/mmproj-gemma-4-26B-A4B-it-Q8_0.gguf"),
      entry("pixtral-12b-q8", "Pixtral 12B", "Vision Mistral : documents, captures et consignes précises.", "pixtral-12b-Q8_0.gguf", hub + "/ggml-org/pixtral-12b-GGUF/resolve/main/pixtral-12b-Q8_0.gguf", "12.1 Go", "16 Go min", "Apache-2.0", "high", "12B", "Mistral", "mmproj-pixtral-12b-Q8_0.gguf", hub + "/ggml-org/pixtral-12b-GGUF/resolve/main/mmproj-pixtral-12b-Q8_0.gguf"),
      entry("internvl3-14b-q4", "InternVL3 14B", "Analyse visuelle poussée : tableaux, slides et interfaces.", "InternVL3-14B-Instruct-Q4_K_M.gguf", hub + "/ggml-org/InternVL3-14B-Instruct-GGUF/resolve/main/InternVL3-14B-Instruct-Q4_K_M.gguf", "9.0 Go", "16 Go min", "MIT", "high", "14B", "InternVL", "mmproj-InternVL3-14B-Instruct-Q8_0.gguf", hub + "/ggml-org/InternVL3-14B-Instruct-GGUF/resolve/main/mmproj-InternVL3-14B-Instruct-Q8_0.gguf"),
      entry("qwen36-27b-q4", "Qwen3.6 27B", "Approfondissez un dossier, un raisonnement ou une image.", "Qwen3.6-27B-Q4_K_M.gguf", hub + "/ggml-org/Qwen3.6-27B-GGUF/resolve/main/Qwen3.6-27B-Q4_K_M.gguf", "17.8 Go", "32 Go min", "Apache-2.0", "very_high", "27B", "Qwen", "mmproj-Qwen3.6-27B-Q8_0.gguf", hub + "/ggml-org/Qwen3.6-27B-GGUF/resolve/main/mmproj-Qwen3.6-27B-Q8_0.gguf"),
      entry("gemma3-27b-q8", "Gemma 3 27B", "Qualité haute : analyses longues, texte et images.", "gemma-3-27b-it-Q8_0.gguf", hub + "/ggml-org/gemma-3-27b-it-GGUF/resolve/main/gemma-3-27b-it-Q8_0.gguf", "26.7 Go", "32 Go min", "Gemma", "very_high", "27B", "Gemma", "mmproj-gemma-3-27b-it-f16.gguf", hub + "/ggml-org/gemma-3-27b-it-GGUF/resolve/main/mmproj-model-f16.gguf"),
      entry("mistral-small-32-24b-q4", "Mistral Small 3.2", "Suivi d’instructions serré, outils et vision multimodale.", "Mistral-Small-3.2-24B-Instruct-2506-Q4_K_M.gguf", hub + "/unsloth/Mistral-Small-3.2-24B-Instruct-2506-GGUF/resolve/main/Mistral-Small-3.2-24B-Instruct-2506-Q4_K_M.gguf", "14.3 Go", "32 Go min", "Apache-2.0", "very_high", "24B", "Mistral", "mmproj-Mistral-Small-3.2-24B-F16.gguf", hub + "/unsloth/Mistral-Small-3.2-24B-Instruct-2506-GGUF/resolve/main/mmproj-F16.gguf"),
      entry("gemma4-31b-q8", "Gemma 4 31B", "Menez les consignes les plus exigeantes, texte et images.", "gemma-4-31B-it-Q8_0.gguf", hub + "/ggml-org/gemma-4-31B-it-GGUF/resolve/main/gemma-4-31B-it-Q8_0.gguf", "30.4 Go", "64 Go min", "Gemma", "ultra", "31B", "Gemma", "mmproj-gemma-4-31B-it-Q8_0.gguf", hub + "/ggml-org/gemma-4-31B-it-GGUF/resolve/main/mmproj-gemma-4-31B-it-Q8_0.gguf"),
      entry("qwen25vl-72b-q4", "Qwen2.5-VL 72B", "Flagship vision : gros dossiers, OCR et raisonnements lourds.", "Qwen2.5-VL-72B-Instruct-Q4_K_M.gguf", hub + "/ggml-org/Qwen2.5-VL-72B-Instruct-GGUF/resolve/main/Qwen2.5-VL-72B-Instruct-Q4_K_M.gguf", "44.2 Go", "64 Go min", "Apache-2.0", "ultra", "72B", "Qwen", "mmproj-Qwen2.5-VL-72B-Instruct-Q8_0.gguf", hub + "/ggml-org/Qwen2.5-VL-72B-Instruct-GGUF/resolve/main/mmproj-Qwen2.5-VL-72B-Instruct-Q8_0.gguf"),
      entry("llama4-scout-q3", "Llama 4 Scout", "MoE Meta : très long contexte, vision native et agents.", "Llama-4-Scout-17B-16E-Instruct-Q3_K_S.gguf", hub + "/unsloth/Llama-4-Scout-17B-16E-Instruct-GGUF/resolve/main/Llama-4-Scout-17B-16E-Instruct-Q3_K_S.gguf", "46.7 Go", "64 Go min", "Llama", "ultra", "109B MoE", "Meta", "mmproj-Llama-4-Scout-17B-16E-Instruct-F16.gguf", hub + "/unsloth/Llama-4-Scout-17B-16E-Instruct-GGUF/resolve/main/mmproj-F16.gguf"),
  };
}

// The keys are spelled out by hand: a field added to CatalogModel stays out of the JSON until it
// gets a line here.
Json to_json(const CatalogModel& m) {
  Json j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["description"] = m.description;
  j["filename"] = m.filename;
  j["url"] = m.url;
  j["size_label"] = m.size_label;
  j["ram_label"] = m.ram_label;
  j["license"] = m.license;
  j["tier"] = m.tier;
  j["params"] = m.params;
  j["family"] = m.family;
  // Both arms are wrapped in Json because the conditional operator needs one common type for a
  // string and a null. The key is written either way.
  j["mmproj_filename"] = m.mmproj_filename ? Json(*m.mmproj_filename) : Json(nullptr);
  j["mmproj_url"] = m.mmproj_url ? Json(*m.mmproj_url) : Json(nullptr);
  return j;
}

Json to_json(const std::vector<CatalogModel>& list) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const auto& m : list) out.push_back(to_json(m));
  return out;
}

}  // namespace quorel::catalog
