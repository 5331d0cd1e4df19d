// The curated catalog: fifteen vision-capable GGUF models in five memory tiers, each with the
// projector file saved next to it. Built anew at every call from the model hub address read
// at that moment (endpoints::model_hub_url); nothing is shared.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace quorel::catalog {

struct CatalogModel {
  std::string id;
  std::string name;
  std::string description;
  std::string filename;
  std::string url;
  std::string size_label;
  std::string ram_label;
  std::string license;
  std::string tier;  // "minimal", "medium", "high", "very_high" or "ultra"
  std::string params;
  std::string family;
  std::optional<std::string> mmproj_filename;
  std::optional<std::string> mmproj_url;
};

// The thirteen members in field order; absent projector fields as null.
Json to_json(const CatalogModel& m);
Json to_json(const std::vector<CatalogModel>& list);

CatalogModel entry(std::string id, std::string name, std::string description, std::string filename, std::string url,
                   std::string size_label, std::string ram_label, std::string license, std::string tier,
                   std::string params, std::string family, std::string mmproj_filename, std::string mmproj_url);

std::vector<CatalogModel> curated_catalog();

}  // namespace quorel::catalog
