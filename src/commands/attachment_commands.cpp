// Attachment commands: text out of a file the user picked, and image copies for vision
// models. Reading a file and preparing an image run as tasks, beside the window: a hostile
// document may hold its helper process until the helper's time limit. Serving a stored copy
// stays on the main thread (the page waits for each file in turn).
#include "attachments/image.hpp"
#include "attachments/read.hpp"
#include "commands/commands.hpp"

namespace quorel::commands {
namespace {

Json to_json(const attachments::AttachmentText& a) {
  Json j = Json::object();
  j["name"] = a.name;
  j["text"] = a.text;
  j["truncated"] = a.truncated;
  return j;
}

Json to_json(const attachments::AttachmentImage& a) {
  Json j = Json::object();
  j["name"] = a.name;
  j["mime"] = a.mime;
  j["path"] = a.path;
  j["data_url"] = a.data_url;
  return j;
}

template <class T>
Result<Json> answer(const Result<T>& r) {
  if (!r) return fail(r.error());
  if constexpr (std::is_same_v<T, std::string>)
    return Json(*r);
  else
    return to_json(*r);
}

// The one argument of every attachment command.
Result<std::string> path_argument(Call& call) {
  auto args = call.read(Req<std::string>{"path"});
  if (!args) return fail(args.error());
  return std::get<0>(*args);
}

}  // namespace

void register_attachment_commands(CommandTable& t) {
  t.task("read_attachment", [](Call& call) -> Result<Json> {
    auto path = path_argument(call);
    if (!path) return fail(path.error());
    return answer(attachments::read_attachment(*path));
  });
  t.task("ingest_image", [](Call& call) -> Result<Json> {
    auto path = path_argument(call);
    if (!path) return fail(path.error());
    return answer(attachments::ingest_image(*path));
  });
  t.main("read_image_data_url", [](Call& call) -> Result<Json> {
    auto path = path_argument(call);
    if (!path) return fail(path.error());
    return answer(attachments::read_image_data_url(*path));
  });
}

}  // namespace quorel::commands
