// The attachment command rows through the real dispatcher: their answers' shapes and key
// order, and their argument errors.
#include <gtest/gtest.h>

#include <fstream>

#include "attachments/helper_child.hpp"
#include "commands/commands.hpp"
#include "support/core_store.hpp"
#include "support/image_fixtures.hpp"

namespace quorel {
namespace {

using coretest::CoreApp;
namespace fs = std::filesystem;

// Reading a file and preparing an image may hold a helper process for a minute: they run beside
// the window, never on the main thread.
TEST(AttachmentCommands, HelperCommandsRunAsTasks) {
  const CommandTable table = commands::build_command_table();
  for (const char* name : {"read_attachment", "ingest_image"}) EXPECT_EQ(table.find(name)->runs, Runs::task) << name;
  EXPECT_EQ(table.find("read_image_data_url")->runs, Runs::main);
}

TEST(AttachmentCommands, ReadAttachmentAnswersNameTextTruncated) {
  CoreApp app;
  testing::TempDir user;
  const fs::path file = fs::canonical(user.path()) / "Note.md";
  std::ofstream(file) << "# titre\n";
  auto read = app.call("read_attachment", {{"path", file.string()}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(dump_compact(*read), R"({"name":"Note.md","text":"# titre\n","truncated":false})");
  EXPECT_EQ(app.call("read_attachment", {{"path", "/nowhere/x.txt"}}).error(), "fichier introuvable");
  EXPECT_FALSE(app.call("read_attachment"));  // the dispatcher's missing-argument text
}

TEST(AttachmentCommands, IngestThenServeTheStoredCopy) {
  attachments::set_helper_program(QUOREL_BINARY);  // images are prepared by the built application
  CoreApp app;
  testing::TempDir user;
  const fs::path file = fs::canonical(user.path()) / "cat.webp";
  std::ofstream(file, std::ios::binary) << testing::make_image({.format = testing::ImageFormat::webp});
  auto image = app.call("ingest_image", {{"path", file.string()}});
  ASSERT_TRUE(image) << image.error();
  std::vector<std::string> keys;
  for (auto& [key, value] : image->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "mime", "path", "data_url"}));
  EXPECT_EQ((*image)["name"], "cat.webp");
  EXPECT_EQ((*image)["mime"], "image/jpeg");

  auto served = app.call("read_image_data_url", {{"path", (*image)["path"]}});
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(*served, (*image)["data_url"]);
  EXPECT_EQ(app.call("read_image_data_url", {{"path", file.string()}}).error(), "accès image non autorisé");
}

}  // namespace
}  // namespace quorel
