// The check child's request and verdict as JSON documents, and read back. Each document and
// each plan message is a row below (its fields by name); writing and reading follow the rows.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Utf8Path.h"
#include "common/Utf8Text.h"
#include "platform/FileNames.h"
#include "validate/CheckChild.h"

namespace host {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;
using Measurement = CheckFindings::Measurement;

constexpr char kBytes[] = "bytes";
constexpr char kKind[] = "kind";

// A field of an object: its name in the document and the member that holds it.
template <typename Object, typename Type>
struct Member {
  const char* name;
  Type Object::*pointer;
};

template <typename Object, typename Type>
constexpr Member<Object, Type> member(const char* name, Type Object::*pointer) {
  return {name, pointer};
}

// An object as a document holds it: each field by its name, and for a plan's message its kind
// ({"kind": "play-script", "script": ...}).
template <typename Object, typename... Types>
struct Wire {
  using Type = Object;
  const char* kind;  // null for what is not a message
  std::tuple<Member<Object, Types>...> members;
};

template <typename Object, typename... Types>
constexpr Wire<Object, Types...> wire(const char* kind, Member<Object, Types>... members) {
  return {kind, {members...}};
}

constexpr auto kRequest = wire<CheckChildRequest>(
    nullptr, member("check", &CheckChildRequest::checkId),
    member("module", &CheckChildRequest::module),
    member("work_folder", &CheckChildRequest::workFolder),
    member("verdict", &CheckChildRequest::verdict), member("task", &CheckChildRequest::task));

constexpr auto kMeasurement = wire<Measurement>(nullptr, member("name", &Measurement::name),
                                                member("value", &Measurement::value));

constexpr auto kVerdict = wire<CheckFindings>(
    nullptr, member("failures", &CheckFindings::failures),
    member("warnings", &CheckFindings::warnings), member("notes", &CheckFindings::notes),
    member("measurements", &CheckFindings::measurements),
    member("skipped", &CheckFindings::skipped), member("answer", &CheckFindings::answer));

// Every message of a plan (PlanMessages.h), a row each; one without a row does not compile.
constexpr auto kMessages = std::make_tuple(
    wire<ProbeTargets>("probe-targets"),
    wire<PlayScript>("play-script", member("script", &PlayScript::script)),
    wire<FindDataFiles>("find-data-files"),
    wire<ReplaceDataFile>("replace-data-file", member("file", &ReplaceDataFile::file),
                          member("replacement", &ReplaceDataFile::replacement)),
    wire<TargetsFound>("targets-found", member("events", &TargetsFound::events),
                       member("commands", &TargetsFound::commands)),
    wire<ScriptThrew>("script-threw", member("escaped", &ScriptThrew::escaped)),
    wire<ScriptLeftSomething>("script-left-something"),
    wire<ScriptInvalid>("script-invalid", member("why", &ScriptInvalid::why)),
    wire<DataFilesFound>("data-files-found", member("files", &DataFilesFound::files)));

template <typename Message, std::size_t index = 0>
constexpr const auto& messageWire() {
  using Row = std::tuple_element_t<index, std::remove_const_t<decltype(kMessages)>>;
  if constexpr (std::is_same_v<typename Row::Type, Message>) {
    return std::get<index>(kMessages);
  } else {
    return messageWire<Message, index + 1>();
  }
}

// Writing: a value of each kind a field holds.
Json toJson(const std::string& text);
Json toJson(const fs::path& path);
Json toJson(double value);
Json toJson(const Measurement& measurement);
template <typename Item>
Json toJson(const std::vector<Item>& list);
template <typename... Messages>
Json toJson(const std::variant<Messages...>& message);

template <typename Object, typename... Types>
Json objectJson(const Object& object, const Wire<Object, Types...>& wire) {
  Json json = Json::object();
  if (wire.kind != nullptr) {
    json[kKind] = wire.kind;
  }
  std::apply(
      [&](const auto&... members) {
        ((json[members.name] = toJson(object.*members.pointer)), ...);
      },
      wire.members);
  return json;
}

// A text as it crosses: a JSON string when it is well-formed UTF-8 (which a JSON string must
// be), else its bytes' values, so that every byte comes back as it went.
Json toJson(const std::string& text) {
  if (isWellFormedUtf8(text)) {
    return text;
  }
  Json bytes = Json::object();
  bytes[kBytes] = std::vector<unsigned char>(text.begin(), text.end());
  return bytes;
}

Json toJson(const fs::path& path) {
  return toJson(utf8Of(path));
}

// JSON has no NaN or infinity: those are named.
Json toJson(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  return value;
}

Json toJson(const Measurement& measurement) {
  return objectJson(measurement, kMeasurement);
}

template <typename Item>
Json toJson(const std::vector<Item>& list) {
  Json json = Json::array();
  for (const auto& item : list) {
    json.push_back(toJson(item));
  }
  return json;
}

// Null for nothing (std::monostate), else the message's object.
template <typename... Messages>
Json toJson(const std::variant<Messages...>& message) {
  return std::visit(
      [](const auto& alternative) {
        using Message = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<Message, std::monostate>) {
          return Json();
        } else {
          return objectJson(alternative, messageWire<Message>());
        }
      },
      message);
}

// Reading: each read names what it reads by where it is in the document ("answer.files[2]")
// and, when that is not what it should be, says so in reason and returns false.
std::string at(const std::string& where, const std::string& name) {
  return where.empty() ? name : where + "." + name;
}

bool refuse(std::string& reason, const std::string& where, const std::string& what) {
  reason = "'" + where + "' " + what;
  return false;
}

bool readValue(const Json& value, const std::string& where, std::string& out, std::string& reason);
bool readValue(const Json& value, const std::string& where, fs::path& out, std::string& reason);
bool readValue(const Json& value, const std::string& where, double& out, std::string& reason);
bool readValue(const Json& value, const std::string& where, Measurement& out, std::string& reason);
template <typename Item>
bool readValue(const Json& value, const std::string& where, std::vector<Item>& out,
               std::string& reason);
template <typename... Messages>
bool readValue(const Json& value, const std::string& where, std::variant<Messages...>& out,
               std::string& reason);

template <typename Object, typename Type>
bool readField(const Json& value, const std::string& where, const Member<Object, Type>& field,
               Object& object, std::string& reason) {
  const std::string name = at(where, field.name);
  const auto found = value.find(field.name);
  return found == value.end() ? refuse(reason, name, "is missing")
                              : readValue(*found, name, object.*field.pointer, reason);
}

// Reads every field of the row into object; it may be left partly read when one is refused.
template <typename Object, typename... Types>
bool readObject(const Json& value, const std::string& where, const Wire<Object, Types...>& wire,
                Object& object, std::string& reason) {
  if (!value.is_object()) {
    return refuse(reason, where, "is not an object");
  }
  return std::apply(
      [&](const auto&... fields) {
        return (readField(value, where, fields, object, reason) && ...);
      },
      wire.members);
}

// A JSON string, or {"bytes": [...]} of values 0 to 255.
bool readValue(const Json& value, const std::string& where, std::string& out, std::string& reason) {
  if (value.is_string()) {
    out = value.get<std::string>();
    return true;
  }
  const auto bytes = value.is_object() && value.size() == 1 ? value.find(kBytes) : value.end();
  if (bytes == value.end() || !bytes->is_array()) {
    return refuse(reason, where, "is not a text");
  }
  std::string text;
  for (const Json& byte : *bytes) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF) {
      return refuse(reason, where, "is not a text");
    }
    text += static_cast<char>(byte.get<std::uint64_t>());
  }
  out = std::move(text);
  return true;
}

bool readValue(const Json& value, const std::string& where, fs::path& out, std::string& reason) {
  std::string text;
  if (!readValue(value, where, text, reason)) {
    return false;
  }
  if (!canBePathHere(text)) {
    return refuse(reason, where, "is no path on this system");
  }
  out = pathFromUtf8(text);
  return true;
}

bool readValue(const Json& value, const std::string& where, double& out, std::string& reason) {
  if (value.is_number()) {
    out = value.get<double>();
    return true;
  }
  for (const auto& [named, number] :
       {std::pair<const char*, double>{"nan", std::numeric_limits<double>::quiet_NaN()},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()}}) {
    if (value == named) {
      out = number;
      return true;
    }
  }
  return refuse(reason, where, "is not a number");
}

bool readValue(const Json& value, const std::string& where, Measurement& out, std::string& reason) {
  return readObject(value, where, kMeasurement, out, reason);
}

template <typename Item>
bool readValue(const Json& value, const std::string& where, std::vector<Item>& out,
               std::string& reason) {
  if (!value.is_array()) {
    return refuse(reason, where, "is not a list");
  }
  std::vector<Item> read(value.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!readValue(value[i], where + "[" + std::to_string(i) + "]", read[i], reason)) {
      return false;
    }
  }
  out = std::move(read);
  return true;
}

// The message of that kind among the alternatives from index on.
template <typename Messages, std::size_t index = 1>
bool readMessageOfKind(const Json& value, const std::string& where, const std::string& kind,
                       Messages& out, std::string& reason) {
  if constexpr (index == std::variant_size_v<Messages>) {
    return refuse(reason, at(where, kKind), "names no message: " + kind);
  } else {
    using Message = std::variant_alternative_t<index, Messages>;
    if (kind != messageWire<Message>().kind) {
      return readMessageOfKind<Messages, index + 1>(value, where, kind, out, reason);
    }
    Message message;
    if (!readObject(value, where, messageWire<Message>(), message, reason)) {
      return false;
    }
    out = std::move(message);
    return true;
  }
}

template <typename... Messages>
bool readValue(const Json& value, const std::string& where, std::variant<Messages...>& out,
               std::string& reason) {
  if (value.is_null()) {
    out = std::monostate();
    return true;
  }
  if (!value.is_object()) {
    return refuse(reason, where, "is not an object");
  }
  const auto kind = value.find(kKind);
  std::string name;
  if (kind == value.end()) {
    return refuse(reason, at(where, kKind), "is missing");
  }
  return readValue(*kind, at(where, kKind), name, reason) &&
         readMessageOfKind(value, where, name, out, reason);
}

// The document in text, into out only when all of it reads.
template <typename Object, typename... Types>
[[nodiscard]] bool readDocument(const std::string& text, const Wire<Object, Types...>& wire,
                                Object& out, std::string& reason) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    reason = "it is not JSON";
    return false;
  }
  if (!document.is_object()) {
    reason = "it is not a JSON object";
    return false;
  }
  Object read;
  if (!readObject(document, "", wire, read, reason)) {
    return false;
  }
  out = std::move(read);
  return true;
}

}  // namespace

std::string requestText(const CheckChildRequest& request) {
  return objectJson(request, kRequest).dump() + "\n";
}

bool readRequestText(const std::string& text, CheckChildRequest& request, std::string& reason) {
  return readDocument(text, kRequest, request, reason);
}

std::string verdictText(const CheckFindings& findings) {
  return objectJson(findings, kVerdict).dump() + "\n";
}

bool readVerdictText(const std::string& text, CheckFindings& findings, std::string& reason) {
  return readDocument(text, kVerdict, findings, reason);
}

}  // namespace host
