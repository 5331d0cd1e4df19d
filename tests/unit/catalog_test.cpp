/*
 * Checks the curated model list, its JSON form, and the search for the projector file that goes
 * with a model. The list supplies both the download addresses and the projector name expected for
 * each listed model; a model outside the list falls back to a search of its own folder. Addresses
 * depend on an environment variable shared by the whole process, so it has to be set before the
 * list is read. The file searches run in a temporary folder made for each test, and the last test
 * reaches the same functions through the command table.
 */
#include "catalog/catalog.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "models/projector.hpp"
#include "commands/commands.hpp"
#include "support/hub_emitter.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

// Points the hub at a local address for the length of a test. The value ends in a slash while the
// expected addresses have a single one after the port, so joining must not double it.
class HubEnv : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUOREL_MODEL_HUB_URL", "http://127.0.0.1:9/", 1); }
  void TearDown() override { ::unsetenv("QUOREL_MODEL_HUB_URL"); }
};

TEST_F(HubEnv, FifteenRowsInOrderWithExactJson) {
  auto list = catalog::curated_catalog();
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.id);
  // Compares the ids as one sequence, so a moved row fails as surely as a missing one.
  EXPECT_EQ(ids, (std::vector<std::string>{"gemma4-e2b-q4", "qwen3vl-4b-q4", "granite-vision-32-2b-q4", "gemma4-e4b-q4",
                                           "qwen3vl-8b-q4", "internvl3-8b-q4", "gemma4-26b-a4b-q4", "pixtral-12b-q8",
                                           "internvl3-14b-q4", "qwen36-27b-q4", "gemma3-27b-q8",
                                           "mistral-small-32-24b-q4", "gemma4-31b-q8", "qwen25vl-72b-q4",
                                           "llama4-scout-q3"}));
  Json all = catalog::to_json(list);
  ASSERT_EQ(all.size(), 15u);
  // Comparing the whole text fixes the key order, the accents and the spacing, not just the
  // values.
  EXPECT_EQ(dump_compact(all[0]),
            R"({"id":"gemma4-e2b-q4","name":"Gemma 4 E2B","description":"Posez une question ou collez une image, réponse nette.",)"
            R"("filename":"gemma-4-E2B-it-Q4_0.gguf","url":"http://127.0.0.1:9/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_0.gguf",)"
            R"("size_label":"2.7 Go","ram_label":"4 Go min","license":"Gemma","tier":"minimal","params":"E2B","family":"Gemma",)"
            R"("mmproj_filename":"mmproj-gemma-4-E2B-it-Q8_0.gguf",)"
            R"("mmproj_url":"http://127.0.0.1:9/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/mmproj-gemma-4-E2B-it-Q8_0.gguf"})");
  // The projector's local name differs from the last part of its address: the hub calls it
  // mmproj-F16.gguf, and the saved name adds the model's, so projectors of several models can
  // share a folder.
  EXPECT_EQ(dump_compact(all[14]),
            R"({"id":"llama4-scout-q3","name":"Llama 4 Scout","description":"MoE Meta : très long contexte, vision native et agents.",)"
            R"("filename":"Llama-4-Scout-17B-16E-Instruct-Q3_K_S.gguf",)"
            R"("url":"http://127.0.0.1:9/unsloth/Llama-4-Scout-17B-16E-Instruct-GGUF/resolve/main/Llama-4-Scout-17B-16E-Instruct-Q3_K_S.gguf",)"
            R"("size_label":"46.7 Go","ram_label":"64 Go min","license":"Llama","tier":"ultra","params":"109B MoE","family":"Meta",)"
            R"("mmproj_filename":"mmproj-Llama-4-Scout-17B-16E-Instruct-F16.gguf",)"
            R"("mmproj_url":"http://127.0.0.1:9/unsloth/Llama-4-Scout-17B-16E-Instruct-GGUF/resolve/main/mmproj-F16.gguf"})");
  // Three rows per tier, tiers in rising order; every row has its projector.
  const char* tiers[] = {"minimal", "medium", "high", "very_high", "ultra"};
  // Integer division maps rows 0-2 to the first tier and rows 12-14 to the fifth. The index stays
  // inside the five tiers because the size of 15 was asserted above; adding rows means extending
  // the tiers as well.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].tier, tiers[i / 3]) << list[i].id;
    // Both optionals must be set: the file name finds the projector on disk and the address
    // fetches it.
    ASSERT_TRUE(list[i].mmproj_filename && list[i].mmproj_url) << list[i].id;
    // Unlike the projector, the model file keeps the name it has on the hub.
    EXPECT_TRUE(list[i].url.ends_with("/" + list[i].filename)) << list[i].id;
    EXPECT_TRUE(list[i].url.starts_with("http://127.0.0.1:9/")) << list[i].id;
  }
  // Walks the keys of a middle row in their stored order. That order is not alphabetical, so a
  // JSON type that sorts its keys would fail here.
  auto key_order = all[3];
  std::vector<std::string> keys;
  for (auto it = key_order.begin(); it != key_order.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "filename", "url", "size_label", "ram_label",
                                            "license", "tier", "params", "family", "mmproj_filename", "mmproj_url"}));
}

// Takes a copy of a complete row and clears its two optionals, since every row of the list has a
// projector.
TEST_F(HubEnv, AbsentProjectorFieldsAreNull) {
  catalog::CatalogModel m = catalog::curated_catalog()[0];
  m.mmproj_filename.reset();
  m.mmproj_url.reset();
  Json j = catalog::to_json(m);
  EXPECT_TRUE(j["mmproj_filename"].is_null());
  EXPECT_TRUE(j["mmproj_url"].is_null());
}

// The lookup uses the last part of the path: a bare file name matches as well as one with a
// folder, and a path ending in a slash has no name to match. Letter case counts, so the lowercase
// spelling finds nothing.
TEST_F(HubEnv, ProjectorSpecByExactFileName) {
  auto spec = models::mmproj_spec_for_model_path("/m/Qwen3-VL-8B-Instruct-Q4_K_M.gguf");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->filename, "mmproj-Qwen3-VL-8B-Instruct-F16.gguf");
  EXPECT_TRUE(spec->url.ends_with("/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"));
  EXPECT_TRUE(models::mmproj_spec_for_model_path("Qwen3-VL-8B-Instruct-Q4_K_M.gguf"));
  EXPECT_FALSE(models::mmproj_spec_for_model_path("/m/qwen3-vl-8b-instruct-q4_k_m.gguf"));
  EXPECT_FALSE(models::mmproj_spec_for_model_path("/m/other.gguf"));
  EXPECT_FALSE(models::mmproj_spec_for_model_path("/m/"));
}

class FindMmproj : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and neighbouring tests out of each other's
    // folders. Process ids get reused, so anything left under the same name is removed before the
    // folder is created.
    dir = fs::temp_directory_path() / ("quorel-mmproj-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary, so the file is written and closed by the end of the statement and a
  // lookup on the next line sees it.
  void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
  fs::path dir;
};

// mmproj-other.gguf has a name the folder search would accept, but a projector from another model
// must not be paired with a listed one. No result is the right answer until the exact file
// appears.
TEST_F(FindMmproj, CatalogModelTakesOnlyItsOwnProjector) {
  std::string model = (dir / "gemma-4-E2B-it-Q4_0.gguf").string();
  touch("gemma-4-E2B-it-Q4_0.gguf");
  touch("mmproj-other.gguf");
  EXPECT_EQ(models::find_mmproj(model), std::nullopt);
  touch("mmproj-gemma-4-E2B-it-Q8_0.gguf");
  EXPECT_EQ(models::find_mmproj(model), (dir / "mmproj-gemma-4-E2B-it-Q8_0.gguf").string());
}

// A directory bearing the exact name expected must not count as the projector.
TEST_F(FindMmproj, CatalogProjectorMustBeARegularFile) {
  fs::create_directories(dir / "mmproj-gemma-4-E2B-it-Q8_0.gguf");
  EXPECT_EQ(models::find_mmproj((dir / "gemma-4-E2B-it-Q4_0.gguf").string()), std::nullopt);
}

// The folder search wants a name starting with mmproj and ending in .gguf, in any letter case, and
// returns the path with the file's own spelling. The .bin file shows that the prefix alone is not
// enough. The model file itself need not exist: the last path is never created here.
TEST_F(FindMmproj, OtherModelsSearchTheirFolder) {
  std::string model = (dir / "my-model.gguf").string();
  touch("my-model.gguf");
  touch("mmproj-x.bin");
  EXPECT_EQ(models::find_mmproj(model), std::nullopt);
  touch("MMPROJ-x.GGUF");
  EXPECT_EQ(models::find_mmproj(model), (dir / "MMPROJ-x.GGUF").string());
  // A catalog name in another case is not a catalog model: the folder search applies.
  EXPECT_EQ(models::find_mmproj((dir / "GEMMA-4-E2B-it-Q4_0.gguf").string()), (dir / "MMPROJ-x.GGUF").string());
}

// A bare file name and a folder that does not exist both give no result rather than an error.
TEST_F(FindMmproj, NoFolderOrMissingFolder) {
  EXPECT_EQ(models::find_mmproj("my-model.gguf"), std::nullopt);
  EXPECT_EQ(models::find_mmproj((dir / "missing" / "m.gguf").string()), std::nullopt);
}

TEST_F(FindMmproj, CommandsAnswerTheCatalogAndTheVisionTest) {
  ::setenv("QUOREL_MODEL_HUB_URL", "http://127.0.0.1:9", 1);
  CommandTable table;
  commands::register_model_commands(table);
  AppState state;
  test::RecordingEmitter events;
  // Looks a command up by name and calls its work directly on the test's thread, with the state
  // and emitter shared between calls. The runs tag is therefore not acted on, only read below.
  auto run = [&](const char* name, const Json& args) {
    const auto* command = table.find(name);
    EXPECT_NE(command, nullptr) << name;
    Call call(name, args, state, events);
    return command->work(call);
  };
  auto list = run("get_catalog", Json::object());
  ASSERT_TRUE(list);
  // Both sides build their addresses from the environment variable, so it must keep its value
  // until this comparison is done.
  EXPECT_EQ(*list, catalog::to_json(catalog::curated_catalog()));
  EXPECT_EQ(table.find("get_catalog")->runs, Runs::main);
  EXPECT_EQ(table.find("model_has_vision")->runs, Runs::main);
  // These three are looked up for their tag and not run, so the test downloads and deletes nothing
  // through them.
  for (const char* task : {"download_model", "delete_model", "factory_reset"})
    EXPECT_EQ(table.find(task)->runs, Runs::task) << task;

  touch("mine.gguf");
  // Asks before and after the projector appears beside the same model, so an answer remembered
  // from the first call would fail the second.
  EXPECT_EQ(*run("model_has_vision", {{"modelPath", (dir / "mine.gguf").string()}}), Json(false));
  touch("mmproj-mine.gguf");
  EXPECT_EQ(*run("model_has_vision", {{"modelPath", (dir / "mine.gguf").string()}}), Json(true));
  ::unsetenv("QUOREL_MODEL_HUB_URL");
}

}  // namespace
}  // namespace quorel
