/*
 * Turns the store's records into JSON and reads source hits back from it. Writing goes through one
 * to_json overload per record, and records that contain others call to_json on them in turn.
 * Reading goes inwards, from text to list to single hit to field, and the first failure at any
 * level is returned in place of the whole result. A hit may be written as an object with named
 * fields or as an array with fixed positions; both forms pass through the same two field checks.
 */
#include "db/records.hpp"

#include <format>

#include "util/json_keys.hpp"
#include "util/page_path.hpp"

namespace quorel {
namespace {

// The key stays in the output with a null value; records that leave a key out test for the value
// themselves.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Names the kind of value for the error texts. Whole and fractional numbers are both "number", and
// an object matches no test and falls through to "map".
const char* json_kind(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "sequence";
  return "map";
}

// Null is refused like any other kind: a title of 5 gives "invalid type: number, expected a string
// (field `title`)".
Result<std::string> required_string(const Json& v, std::string_view field) {
  if (!v.is_string()) return fail(std::format("invalid type: {}, expected a string (field `{}`)", json_kind(v), field));
  return v.get<std::string>();
}

// A null pointer stands for an absent key and gives the same empty optional as a JSON null.
Result<std::optional<std::string>> optional_string(const Json* v, std::string_view field) {
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(std::format("invalid type: {}, expected a string (field `{}`)", json_kind(*v), field));
  return std::optional<std::string>(v->get<std::string>());
}

// The order is the array form's layout; both pointer tables in hit_from_array must follow it.
constexpr std::string_view kFields[7] = {"kind", "id", "conversation_id", "project_id", "title", "snippet", "path"};

// All seven positions must be there, so an optional field without a value is written as null, not
// left out.
Result<SourceHit> hit_from_array(const Json& v) {
  if (v.size() != 7)
    return fail(std::format("invalid length {}, expected struct SourceHit with 7 elements", v.size()));
  SourceHit h;
  // The two tables complete each other: 0, 1, 4 and 5 are required, 2, 3 and 6 optional. Each
  // position needs a pointer in exactly one of them, because the loop takes a null in the first to
  // mean that the second is set.
  std::string* required[] = {&h.kind, &h.id, nullptr, nullptr, &h.title, &h.snippet, nullptr};
  std::optional<std::string>* optional[] = {nullptr, nullptr, &h.conversation_id, &h.project_id, nullptr, nullptr, &h.path};
  for (std::size_t i = 0; i < 7; ++i) {
    if (required[i]) {
      auto s = required_string(v[i], kFields[i]);
      if (!s) return fail(s.error());
      *required[i] = std::move(*s);
    } else {
      auto s = optional_string(&v[i], kFields[i]);
      if (!s) return fail(s.error());
      *optional[i] = std::move(*s);
    }
  }
  return h;
}

// Keys it does not know are ignored.
Result<SourceHit> hit_from_object(const Json& v) {
  SourceHit h;
  // All four names are looked up before any value is checked, so a missing field is reported ahead
  // of a wrong type: {"kind": 5} fails with "missing field `id`". This also means that get cannot
  // return null for the required fields below.
  for (std::string_view field : {"kind", "id", "title", "snippet"}) {
    auto it = v.find(field);
    if (it == v.end()) return fail(std::format("missing field `{}`", field));
  }
  // Returns a pointer into v, or null when the key is absent, which is the form optional_string
  // expects.
  auto get = [&](std::string_view field) -> const Json* {
    auto it = v.find(field);
    return it == v.end() ? nullptr : &*it;
  };
  std::string* required[] = {&h.kind, &h.id, &h.title, &h.snippet};
  std::string_view required_names[] = {"kind", "id", "title", "snippet"};
  for (int i = 0; i < 4; ++i) {
    auto s = required_string(*get(required_names[i]), required_names[i]);
    if (!s) return fail(s.error());
    *required[i] = std::move(*s);
  }
  std::optional<std::string>* optional[] = {&h.conversation_id, &h.project_id, &h.path};
  std::string_view optional_names[] = {"conversation_id", "project_id", "path"};
  for (int i = 0; i < 3; ++i) {
    auto s = optional_string(get(optional_names[i]), optional_names[i]);
    if (!s) return fail(s.error());
    *optional[i] = std::move(*s);
  }
  return h;
}

}  // namespace

Json to_json(const Project& p) {
  return Json{{"id", p.id}, {"name", p.name}, {"instructions", p.instructions},
              {"created_at", p.created_at}, {"updated_at", p.updated_at}};
}

Json to_json(const ProjectMemory& m) {
  return Json{{"id", m.id}, {"project_id", m.project_id}, {"content", m.content},
              {"created_at", m.created_at}, {"updated_at", m.updated_at}};
}

Json to_json(const Conversation& c) {
  return Json{{"id", c.id},
              {"title", c.title},
              {"model_path", opt(c.model_path)},
              {"system_prompt", opt(c.system_prompt)},
              {"project_id", opt(c.project_id)},
              {"pinned", c.pinned},
              {"ephemeral", c.ephemeral},
              {"created_at", c.created_at},
              {"updated_at", c.updated_at}};
}

// Writes the list straight into the text without building a Json value. It has the same nine keys
// as to_json for one conversation, so a field added there must be added here too. The text is
// appended to what out already holds, and no rows give "[]".
void write_json(std::string& out, const std::vector<Conversation>& rows) {
  // The key argument is copied as it stands, with its own brace or comma, quotes and colon; only
  // the value goes through write_json_string.
  auto text = [&](std::string_view key, std::string_view value) {
    out.append(key);
    write_json_string(out, value);
  };
  auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) return text(key, *value);
    out.append(key);
    out.append("null");
  };
  auto flag = [&](std::string_view key, bool value) {
    out.append(key);
    out.append(value ? "true" : "false");
  };
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Conversation& c = rows[i];
    if (i > 0) out.push_back(',');
    // The first key opens the object and the later ones bring their leading comma, so id must stay
    // first.
    text("{\"id\":", c.id);
    text(",\"title\":", c.title);
    optional(",\"model_path\":", c.model_path);
    optional(",\"system_prompt\":", c.system_prompt);
    optional(",\"project_id\":", c.project_id);
    flag(",\"pinned\":", c.pinned);
    flag(",\"ephemeral\":", c.ephemeral);
    text(",\"created_at\":", c.created_at);
    text(",\"updated_at\":", c.updated_at);
    out.push_back('}');
  }
  out.push_back(']');
}

Json to_json(const SourceHit& h) {
  Json out{{"kind", h.kind},   {"id", h.id},          {"conversation_id", opt(h.conversation_id)},
           {"project_id", opt(h.project_id)}, {"title", h.title}, {"snippet", h.snippet}};
  // Unlike the two ids above, which become null, an absent path leaves the key out. The object
  // reader accepts both.
  if (h.path) out["path"] = page_path::to_page(*h.path);
  return out;
}

Json to_json(const Message& m) {
  Json out{{"id", m.id},
           {"conversation_id", m.conversation_id},
           {"role", m.role},
           {"content", m.content},
           {"created_at", m.created_at}};
  // These two keys appear only when they have something to say: a finished message has no
  // "unfinished" key, rather than a false one.
  if (m.local_sources) out["local_sources"] = to_json(*m.local_sources);
  if (m.unfinished) out["unfinished"] = true;
  return out;
}

// The path goes out as stored, whereas source folders, indexed files and hits pass theirs through
// page_path::to_page.
Json to_json(const ModelRecord& m) {
  return Json{{"id", m.id},         {"name", m.name},         {"path", m.path},
              {"source", m.source}, {"size_bytes", m.size_bytes}, {"checksum", opt(m.checksum)},
              {"created_at", m.created_at}};
}

Json to_json(const SourceRoot& r) {
  return Json{{"id", r.id},
              {"path", page_path::to_page(r.path)},
              {"label", r.label},
              {"scope", r.scope},
              {"created_at", r.created_at},
              {"last_scan_at", opt(r.last_scan_at)},
              {"file_count", r.file_count}};
}

Json to_json(const ScanStats& s) {
  return Json{{"root_id", s.root_id}, {"indexed", s.indexed}, {"skipped", s.skipped}};
}

Json to_json(const IndexedFileEntry& e) {
  return Json{{"id", e.id}, {"name", e.name}, {"path", page_path::to_page(e.path)}};
}

Json to_json(const IndexedFilePage& p) {
  return Json{{"files", to_json(p.files)}, {"total", p.total}, {"label", p.label}};
}

Json to_json(const SourceSearchPage& p) { return Json{{"hits", to_json(p.hits)}, {"total", p.total}}; }

Json to_json(const UsageModelSlice& s) {
  return Json{{"model", s.model}, {"tokens", s.tokens}, {"messages", s.messages}};
}

Json to_json(const UsageDayPoint& d) {
  return Json{{"date", d.date}, {"tokens", d.tokens}, {"messages", d.messages}, {"by_model", to_json(d.by_model)}};
}

Json to_json(const UsageHeatDay& d) { return Json{{"date", d.date}, {"tokens", d.tokens}, {"messages", d.messages}}; }

Json to_json(const UsageStats& s) {
  return Json{{"range", s.range},
              {"range_start", s.range_start},
              {"range_end", s.range_end},
              {"tokens", s.tokens},
              {"messages", s.messages},
              {"conversations_touched", s.conversations_touched},
              {"days", to_json(s.days)},
              {"by_model", to_json(s.by_model)},
              {"heatmap", to_json(s.heatmap)},
              {"most_active_month", opt(s.most_active_month)},
              {"most_active_day", opt(s.most_active_day)},
              {"longest_streak", s.longest_streak},
              {"current_streak", s.current_streak}};
}

// ["file", "1", null, null, "T", "S", null] and {"kind": "file", "id": "1", "title": "T",
// "snippet": "S"} give the same hit.
Result<SourceHit> source_hit_from_json(const Json& value) {
  if (value.is_array()) return hit_from_array(value);
  if (value.is_object()) return hit_from_object(value);
  return fail(std::format("invalid type: {}, expected struct SourceHit", json_kind(value)));
}

// One bad item fails the whole list, and no partial list is returned; an empty array gives an
// empty list.
Result<std::vector<SourceHit>> source_hits_from_json(const Json& value) {
  if (!value.is_array()) return fail(std::format("invalid type: {}, expected a sequence", json_kind(value)));
  std::vector<SourceHit> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto hit = source_hit_from_json(item);
    if (!hit) return fail(hit.error());
    out.push_back(std::move(*hit));
  }
  return out;
}

Result<std::vector<SourceHit>> source_hits_from_text(std::string_view text) {
  // The parser keeps the last of two equal keys; they are refused instead.
  WatchedJson parsed = parse_json_watching_duplicates(text);
  const Json& value = parsed.value;
  // Broken text is reported first, then a repeated key, then a wrong shape, so the later checks
  // work on a value that did parse.
  if (value.is_discarded()) return fail("invalid JSON");
  if (parsed.duplicate) return fail(std::format("duplicate field `{}`", parsed.duplicate->back()));
  return source_hits_from_json(value);
}

}  // namespace quorel
