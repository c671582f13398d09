// The check child's request and verdict as JSON documents, and read back, on nlohmann/json's own
// serializers: each document, each part of one and each plan message has its to_json and
// from_json below (found by argument-dependent lookup), over a json type whose serializer
// (WireSerializer) carries texts byte for byte, the numbers JSON has no form for, lists and the
// plan's messages. A message without its kind, to_json or from_json does not compile.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Utf8Path.h"
#include "common/Utf8Text.h"
#include "validate/CheckChild.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// What a type is written and read as: nlohmann/json's own conversions, but for the
// specializations below.
template <typename T, typename = void>
struct WireSerializer : nlohmann::adl_serializer<T> {};

using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, double, std::allocator, WireSerializer>;
using Measurement = CheckFindings::Measurement;

constexpr char kBytes[] = "bytes";
constexpr char kKind[] = "kind";

// A part of a document that is not what it should be: thrown by a from_json, with where it is
// filled in on the way out ("answer.files[2]").
struct Refused {
  std::string where;
  std::string what;
};

// The place of inner (a field's name or a list's "[i]", and what lies within) inside outer.
std::string within(const std::string& outer, const std::string& inner) {
  if (inner.empty()) {
    return outer;
  }
  return outer + (inner.front() == '[' ? "" : ".") + inner;
}

void requireObject(const Json& value) {
  if (!value.is_object()) {
    throw Refused{"", "is not an object"};
  }
}

// The field name of object into out, a refusal in it named by where it is.
template <typename Type>
void readField(const Json& object, const char* name, Type& out) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw Refused{name, "is missing"};
  }
  try {
    found->get_to(out);
  } catch (Refused& refused) {
    refused.where = within(name, refused.where);
    throw;
  }
}

// A text as it crosses: a JSON string when it is well-formed UTF-8 (which a JSON string must
// be), else its bytes' values, so that every byte comes back as it went.
template <>
struct WireSerializer<std::string> {
  static void to_json(Json& json, const std::string& text) {
    if (isWellFormedUtf8(text)) {
      nlohmann::adl_serializer<std::string>::to_json(json, text);
      return;
    }
    Json bytes = Json::array();
    for (const char byte : text) {
      bytes.push_back(static_cast<std::uint64_t>(static_cast<unsigned char>(byte)));
    }
    json = Json::object();
    json[kBytes] = std::move(bytes);
  }

  // A JSON string, or {"bytes": [...]} of values 0 to 255.
  static void from_json(const Json& json, std::string& out) {
    if (json.is_string()) {
      out = *json.get_ptr<const std::string*>();
      return;
    }
    const auto bytes = json.is_object() && json.size() == 1 ? json.find(kBytes) : json.end();
    if (bytes == json.end() || !bytes->is_array()) {
      throw Refused{"", "is not a text"};
    }
    std::string text;
    for (const Json& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF) {
        throw Refused{"", "is not a text"};
      }
      text += static_cast<char>(byte.get<std::uint64_t>());
    }
    out = std::move(text);
  }
};

template <>
struct WireSerializer<fs::path> {
  static void to_json(Json& json, const fs::path& path) { json = utf8Of(path); }

  static void from_json(const Json& json, fs::path& out) {
    const std::string text = json.get<std::string>();
    // A path of wide characters (Windows': UTF-16) names no bytes that are not UTF-8.
    if (!std::is_same_v<fs::path::value_type, char> && !isWellFormedUtf8(text)) {
      throw Refused{"", "is no path on this system"};
    }
    out = pathFromUtf8(text);
  }
};

// JSON has no NaN or infinity: those are named.
template <>
struct WireSerializer<double> {
  static void to_json(Json& json, double value) {
    if (std::isnan(value)) {
      json = "nan";
    } else if (std::isinf(value)) {
      json = value > 0 ? "inf" : "-inf";
    } else {
      nlohmann::adl_serializer<double>::to_json(json, value);
    }
  }

  static void from_json(const Json& json, double& out) {
    if (json.is_number()) {
      nlohmann::adl_serializer<double>::from_json(json, out);
      return;
    }
    for (const auto& [named, number] :
         {std::pair<const char*, double>{"nan", std::numeric_limits<double>::quiet_NaN()},
          {"inf", std::numeric_limits<double>::infinity()},
          {"-inf", -std::numeric_limits<double>::infinity()}}) {
      if (json == named) {
        out = number;
        return;
      }
    }
    throw Refused{"", "is not a number"};
  }
};

// A list, each item refused by its place ("[2]").
template <typename Item>
struct WireSerializer<std::vector<Item>> {
  static void to_json(Json& json, const std::vector<Item>& list) {
    json = Json::array();
    for (const Item& item : list) {
      json.push_back(Json(item));
    }
  }

  static void from_json(const Json& json, std::vector<Item>& out) {
    if (!json.is_array()) {
      throw Refused{"", "is not a list"};
    }
    std::vector<Item> read(json.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      try {
        json[i].get_to(read[i]);
      } catch (Refused& refused) {
        refused.where = within("[" + std::to_string(i) + "]", refused.where);
        throw;
      }
    }
    out = std::move(read);
  }
};

// Each plan message's kind, as its object names it ({"kind": "play-script", "script": ...}).
constexpr const char* kindOf(std::type_identity<ProbeTargets>) {
  return "probe-targets";
}
constexpr const char* kindOf(std::type_identity<PlayScript>) {
  return "play-script";
}
constexpr const char* kindOf(std::type_identity<FindDataFiles>) {
  return "find-data-files";
}
constexpr const char* kindOf(std::type_identity<ReplaceDataFile>) {
  return "replace-data-file";
}
constexpr const char* kindOf(std::type_identity<TargetsFound>) {
  return "targets-found";
}
constexpr const char* kindOf(std::type_identity<ScriptThrew>) {
  return "script-threw";
}
constexpr const char* kindOf(std::type_identity<ScriptLeftSomething>) {
  return "script-left-something";
}
constexpr const char* kindOf(std::type_identity<ScriptInvalid>) {
  return "script-invalid";
}
constexpr const char* kindOf(std::type_identity<DataFilesFound>) {
  return "data-files-found";
}

// A plan's message, or null for nothing (std::monostate).
template <typename... Messages>
struct WireSerializer<std::variant<std::monostate, Messages...>> {
  using Message = std::variant<std::monostate, Messages...>;

  static void to_json(Json& json, const Message& message) {
    std::visit(
        [&json](const auto& alternative) {
          using Alternative = std::decay_t<decltype(alternative)>;
          if constexpr (std::is_same_v<Alternative, std::monostate>) {
            json = nullptr;
          } else {
            json = alternative;
            json[kKind] = kindOf(std::type_identity<Alternative>());
          }
        },
        message);
  }

  static void from_json(const Json& json, Message& out) {
    if (json.is_null()) {
      out = std::monostate();
      return;
    }
    requireObject(json);
    std::string kind;
    readField(json, kKind, kind);
    if (!(readIfOfKind<Messages>(json, kind, out) || ...)) {
      throw Refused{kKind, "names no message: " + kind};
    }
  }

 private:
  template <typename Alternative>
  static bool readIfOfKind(const Json& json, const std::string& kind, Message& out) {
    if (kind != kindOf(std::type_identity<Alternative>())) {
      return false;
    }
    out = json.get<Alternative>();
    return true;
  }
};

// The documents, their parts and the plan's messages, each field by its name.
void to_json(Json& json, const CheckChildRequest& request) {
  json = {{"check", request.checkId},
          {"module", request.module},
          {"work_folder", request.workFolder},
          {"verdict", request.verdict},
          {"task", request.task}};
}
void from_json(const Json& json, CheckChildRequest& request) {
  requireObject(json);
  readField(json, "check", request.checkId);
  readField(json, "module", request.module);
  readField(json, "work_folder", request.workFolder);
  readField(json, "verdict", request.verdict);
  readField(json, "task", request.task);
}

void to_json(Json& json, const Measurement& measurement) {
  json = {{"name", measurement.name}, {"value", measurement.value}};
}
void from_json(const Json& json, Measurement& measurement) {
  requireObject(json);
  readField(json, "name", measurement.name);
  readField(json, "value", measurement.value);
}

void to_json(Json& json, const CheckFindings& findings) {
  json = {{"failures", findings.failures}, {"warnings", findings.warnings},
          {"notes", findings.notes},       {"measurements", findings.measurements},
          {"skipped", findings.skipped},   {"answer", findings.answer}};
}
void from_json(const Json& json, CheckFindings& findings) {
  requireObject(json);
  readField(json, "failures", findings.failures);
  readField(json, "warnings", findings.warnings);
  readField(json, "notes", findings.notes);
  readField(json, "measurements", findings.measurements);
  readField(json, "skipped", findings.skipped);
  readField(json, "answer", findings.answer);
}

// Messages without fields are empty objects, but for their kind.
template <typename Message>
requires std::is_empty_v<Message>
void to_json(Json& json, const Message&) {
  json = Json::object();
}
template <typename Message>
requires std::is_empty_v<Message>
void from_json(const Json& json, Message&) {
  requireObject(json);
}

void to_json(Json& json, const PlayScript& message) {
  json = {{"script", message.script}};
}
void from_json(const Json& json, PlayScript& message) {
  readField(json, "script", message.script);
}

void to_json(Json& json, const ReplaceDataFile& message) {
  json = {{"file", message.file}, {"replacement", message.replacement}};
}
void from_json(const Json& json, ReplaceDataFile& message) {
  readField(json, "file", message.file);
  readField(json, "replacement", message.replacement);
}

void to_json(Json& json, const TargetsFound& message) {
  json = {{"events", message.events}, {"commands", message.commands}};
}
void from_json(const Json& json, TargetsFound& message) {
  readField(json, "events", message.events);
  readField(json, "commands", message.commands);
}

void to_json(Json& json, const ScriptThrew& message) {
  json = {{"escaped", message.escaped}};
}
void from_json(const Json& json, ScriptThrew& message) {
  readField(json, "escaped", message.escaped);
}

void to_json(Json& json, const ScriptInvalid& message) {
  json = {{"why", message.why}};
}
void from_json(const Json& json, ScriptInvalid& message) {
  readField(json, "why", message.why);
}

void to_json(Json& json, const DataFilesFound& message) {
  json = {{"files", message.files}};
}
void from_json(const Json& json, DataFilesFound& message) {
  readField(json, "files", message.files);
}

// The document in text, into out only when all of it reads.
template <typename Document>
[[nodiscard]] bool readDocument(const std::string& text, Document& out, std::string& reason) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    reason = "it is not JSON";
    return false;
  }
  if (!document.is_object()) {
    reason = "it is not a JSON object";
    return false;
  }
  try {
    Document read = document.get<Document>();
    out = std::move(read);
    return true;
  } catch (const Refused& refused) {
    reason = "'" + refused.where + "' " + refused.what;
  } catch (const nlohmann::json::exception& error) {
    reason = std::string("it cannot be read: ") + error.what();
  }
  return false;
}

}  // namespace

std::string requestText(const CheckChildRequest& request) {
  return Json(request).dump() + "\n";
}

bool readRequestText(const std::string& text, CheckChildRequest& request, std::string& reason) {
  return readDocument(text, request, reason);
}

std::string verdictText(const CheckFindings& findings) {
  return Json(findings).dump() + "\n";
}

bool readVerdictText(const std::string& text, CheckFindings& findings, std::string& reason) {
  return readDocument(text, findings, reason);
}

}  // namespace host
