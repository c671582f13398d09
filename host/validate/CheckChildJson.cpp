// The check child's request and verdict as JSON documents, and read back.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Utf8Path.h"
#include "common/Utf8Text.h"
#include "validate/CheckChild.h"

namespace host {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

constexpr char kBytes[] = "bytes";
constexpr char kKind[] = "kind";

// A text as it crosses: a JSON string when it is well-formed UTF-8 (which a JSON string must
// be), else its bytes' values, so that every byte comes back as it went.
Json textJson(const std::string& text) {
  if (isWellFormedUtf8(text)) {
    return text;
  }
  Json bytes = Json::object();
  bytes[kBytes] = std::vector<unsigned char>(text.begin(), text.end());
  return bytes;
}

Json textsJson(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& text : texts) {
    list.push_back(textJson(text));
  }
  return list;
}

// A measurement's value: JSON has no NaN or infinity, so those are named.
Json numberJson(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  return value;
}

// One object of a document being read, named by where it is ("answer"), which keeps why the
// document is refused: the first field missing or of the wrong kind.
class Fields {
 public:
  Fields(const Json& object, std::string where, std::string& reason)
      : object_(object), where_(std::move(where)), reason_(reason) {}

  [[nodiscard]] bool isObject() { return object_.is_object() || refuse("", "is not an object"); }

  // The member, which must be there; null when it is not.
  [[nodiscard]] const Json* member(const char* name) {
    const auto found = object_.find(name);
    if (found == object_.end()) {
      refuse(name, "is missing");
      return nullptr;
    }
    return &*found;
  }

  [[nodiscard]] bool text(const char* name, std::string& out) {
    const Json* value = member(name);
    return value != nullptr && (readText(*value, out) || refuse(name, "is not a text"));
  }

  [[nodiscard]] bool path(const char* name, fs::path& out) {
    std::string text;
    if (!this->text(name, text)) {
      return false;
    }
    out = pathFromUtf8(text);
    return true;
  }

  [[nodiscard]] bool texts(const char* name, std::vector<std::string>& out) {
    const Json* list = member(name);
    if (list == nullptr) {
      return false;
    }
    if (!list->is_array()) {
      return refuse(name, "is not a list");
    }
    std::vector<std::string> read(list->size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (!readText((*list)[i], read[i])) {
        return refuse(std::string(name) + "[" + std::to_string(i) + "]", "is not a text");
      }
    }
    out = std::move(read);
    return true;
  }

  [[nodiscard]] bool number(const char* name, double& out) {
    const Json* value = member(name);
    if (value == nullptr) {
      return false;
    }
    if (value->is_number()) {
      out = value->get<double>();
      return true;
    }
    for (const auto& [named, number] :
         {std::pair<const char*, double>{"nan", std::numeric_limits<double>::quiet_NaN()},
          {"inf", std::numeric_limits<double>::infinity()},
          {"-inf", -std::numeric_limits<double>::infinity()}}) {
      if (*value == named) {
        out = number;
        return true;
      }
    }
    return refuse(name, "is not a number");
  }

  // The object at name, to be read in turn.
  [[nodiscard]] Fields inner(const Json& object, const std::string& name) const {
    return Fields(object, at(name), reason_);
  }

  // Always false, having said what is wrong with the member name ("" for this object itself).
  bool refuse(const std::string& name, const std::string& what) {
    reason_ = "'" + at(name) + "' " + what;
    return false;
  }

 private:
  std::string at(const std::string& name) const {
    return name.empty() ? where_ : where_.empty() ? name : where_ + "." + name;
  }

  // A JSON string, or {"bytes": [...]} of values 0 to 255.
  static bool readText(const Json& value, std::string& out) {
    if (value.is_string()) {
      out = value.get<std::string>();
      return true;
    }
    const auto bytes = value.is_object() && value.size() == 1 ? value.find(kBytes) : value.end();
    if (bytes == value.end() || !bytes->is_array()) {
      return false;
    }
    std::string text;
    for (const Json& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF) {
        return false;
      }
      text += static_cast<char>(byte.get<std::uint64_t>());
    }
    out = std::move(text);
    return true;
  }

  const Json& object_;
  std::string where_;
  std::string& reason_;
};

// Each message of a plan (PlanMessages.h): its kind's name in the documents, its fields
// written into an object and read back out of one. A message without a Wire does not compile.
template <typename Message>
struct Wire;

template <>
struct Wire<ProbeTargets> {
  static constexpr char kName[] = "probe-targets";
  static void write(const ProbeTargets&, Json&) {}
  static bool read(Fields&, ProbeTargets&) { return true; }
};

template <>
struct Wire<PlayScript> {
  static constexpr char kName[] = "play-script";
  static void write(const PlayScript& m, Json& j) { j["script"] = textJson(utf8Of(m.script)); }
  static bool read(Fields& f, PlayScript& m) { return f.path("script", m.script); }
};

template <>
struct Wire<FindDataFiles> {
  static constexpr char kName[] = "find-data-files";
  static void write(const FindDataFiles&, Json&) {}
  static bool read(Fields&, FindDataFiles&) { return true; }
};

template <>
struct Wire<ReplaceDataFile> {
  static constexpr char kName[] = "replace-data-file";
  static void write(const ReplaceDataFile& m, Json& j) {
    j["file"] = textJson(m.file);
    j["replacement"] = textJson(m.replacement);
  }
  static bool read(Fields& f, ReplaceDataFile& m) {
    return f.text("file", m.file) && f.text("replacement", m.replacement);
  }
};

template <>
struct Wire<TargetsFound> {
  static constexpr char kName[] = "targets-found";
  static void write(const TargetsFound& m, Json& j) {
    j["events"] = textsJson(m.events);
    j["commands"] = textsJson(m.commands);
  }
  static bool read(Fields& f, TargetsFound& m) {
    return f.texts("events", m.events) && f.texts("commands", m.commands);
  }
};

template <>
struct Wire<ScriptThrew> {
  static constexpr char kName[] = "script-threw";
  static void write(const ScriptThrew& m, Json& j) { j["escaped"] = textJson(m.escaped); }
  static bool read(Fields& f, ScriptThrew& m) { return f.text("escaped", m.escaped); }
};

template <>
struct Wire<ScriptLeftSomething> {
  static constexpr char kName[] = "script-left-something";
  static void write(const ScriptLeftSomething&, Json&) {}
  static bool read(Fields&, ScriptLeftSomething&) { return true; }
};

template <>
struct Wire<ScriptInvalid> {
  static constexpr char kName[] = "script-invalid";
  static void write(const ScriptInvalid& m, Json& j) { j["why"] = textJson(m.why); }
  static bool read(Fields& f, ScriptInvalid& m) { return f.text("why", m.why); }
};

template <>
struct Wire<DataFilesFound> {
  static constexpr char kName[] = "data-files-found";
  static void write(const DataFilesFound& m, Json& j) { j["files"] = textsJson(m.files); }
  static bool read(Fields& f, DataFilesFound& m) { return f.texts("files", m.files); }
};

// A ChildTask or ChildAnswer: null for nothing, else {"kind": NAME, its fields...}.
template <typename Messages>
Json messageJson(const Messages& messages) {
  return std::visit(
      [](const auto& message) {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, std::monostate>) {
          return Json();
        } else {
          Json object = Json::object();
          object[kKind] = Wire<Message>::kName;
          Wire<Message>::write(message, object);
          return object;
        }
      },
      messages);
}

// The message of that kind among the alternatives from index on.
template <typename Messages, std::size_t index = 1>
[[nodiscard]] bool readMessageOfKind(Fields& fields, const std::string& kind, Messages& out) {
  if constexpr (index == std::variant_size_v<Messages>) {
    return fields.refuse(kKind, "names no message: " + kind);
  } else {
    using Message = std::variant_alternative_t<index, Messages>;
    if (kind != Wire<Message>::kName) {
      return readMessageOfKind<Messages, index + 1>(fields, kind, out);
    }
    Message message;
    if (!Wire<Message>::read(fields, message)) {
      return false;
    }
    out = std::move(message);
    return true;
  }
}

template <typename Messages>
[[nodiscard]] bool readMessage(Fields& document, const char* name, Messages& out) {
  const Json* value = document.member(name);
  if (value == nullptr) {
    return false;
  }
  if (value->is_null()) {
    out = std::monostate();
    return true;
  }
  Fields fields = document.inner(*value, name);
  std::string kind;
  return fields.isObject() && fields.text(kKind, kind) && readMessageOfKind(fields, kind, out);
}

[[nodiscard]] bool readMeasurements(Fields& document,
                                    std::vector<CheckFindings::Measurement>& out) {
  const char* name = "measurements";
  const Json* list = document.member(name);
  if (list == nullptr) {
    return false;
  }
  if (!list->is_array()) {
    return document.refuse(name, "is not a list");
  }
  std::vector<CheckFindings::Measurement> read(list->size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    Fields measurement = document.inner((*list)[i], name + ("[" + std::to_string(i) + "]"));
    if (!measurement.isObject() || !measurement.text("name", read[i].name) ||
        !measurement.number("value", read[i].value)) {
      return false;
    }
  }
  out = std::move(read);
  return true;
}

// The document in text, or why it is none.
[[nodiscard]] bool parsedObject(const std::string& text, Json& document, std::string& reason) {
  document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    reason = "it is not JSON";
    return false;
  }
  if (!document.is_object()) {
    reason = "it is not a JSON object";
    return false;
  }
  return true;
}

}  // namespace

std::string requestText(const CheckChildRequest& request) {
  Json document = Json::object();
  document["check"] = textJson(request.checkId);
  document["module"] = textJson(utf8Of(request.module));
  document["work_folder"] = textJson(utf8Of(request.workFolder));
  document["verdict"] = textJson(utf8Of(request.verdict));
  document["task"] = messageJson(request.task);
  return document.dump() + "\n";
}

bool readRequestText(const std::string& text, CheckChildRequest& request, std::string& reason) {
  Json document;
  if (!parsedObject(text, document, reason)) {
    return false;
  }
  Fields fields(document, "", reason);
  CheckChildRequest read;
  if (!fields.text("check", read.checkId) || !fields.path("module", read.module) ||
      !fields.path("work_folder", read.workFolder) || !fields.path("verdict", read.verdict) ||
      !readMessage(fields, "task", read.task)) {
    return false;
  }
  request = std::move(read);
  return true;
}

std::string verdictText(const CheckFindings& findings) {
  Json document = Json::object();
  document["failures"] = textsJson(findings.failures);
  document["warnings"] = textsJson(findings.warnings);
  document["notes"] = textsJson(findings.notes);
  Json measurements = Json::array();
  for (const auto& [name, value] : findings.measurements) {
    Json measurement = Json::object();
    measurement["name"] = textJson(name);
    measurement["value"] = numberJson(value);
    measurements.push_back(std::move(measurement));
  }
  document["measurements"] = std::move(measurements);
  document["skipped"] = textJson(findings.skipped);
  document["answer"] = messageJson(findings.answer);
  return document.dump() + "\n";
}

bool readVerdictText(const std::string& text, CheckFindings& findings, std::string& reason) {
  Json document;
  if (!parsedObject(text, document, reason)) {
    return false;
  }
  Fields fields(document, "", reason);
  CheckFindings read;
  if (!fields.texts("failures", read.failures) || !fields.texts("warnings", read.warnings) ||
      !fields.texts("notes", read.notes) || !readMeasurements(fields, read.measurements) ||
      !fields.text("skipped", read.skipped) || !readMessage(fields, "answer", read.answer)) {
    return false;
  }
  findings = std::move(read);
  return true;
}

}  // namespace host
