#include "platform/Memcheck.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/Utf8Path.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Stack frames memcheck records an error with: enough to reach the plugin's code from deep in
// the C++ library.
constexpr char kCallers[] = "--num-callers=30";
// Frames a reason shows: down to the module's first, within these bounds.
constexpr std::size_t kFewestFrames = 3;
constexpr std::size_t kMostFrames = 8;

// valgrind expands %p, %q{VAR} and %n in a log's name; a '%' of the path itself is "%%".
std::string literalLogName(const std::string& path) {
  std::string out;
  for (const char c : path) {
    out += c;
    if (c == '%') {
      out += '%';
    }
  }
  return out;
}

std::string decoded(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text[i++];
    }
  }
  return out;
}

// A span of the log: the inside of one element.
struct Span {
  std::string_view text;
  bool found = false;
};

// The inside of the first <tag>...</tag> in text at or after from; next is set past its end.
Span element(std::string_view text, std::string_view tag, std::size_t from = 0,
             std::size_t* next = nullptr) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) {
    return {};
  }
  const std::size_t inside = start + open.size();
  const std::size_t end = text.find(close, inside);
  if (end == std::string_view::npos) {
    return {};
  }
  if (next != nullptr) {
    *next = end + close.size();
  }
  return {text.substr(inside, end - inside), true};
}

std::string textOf(std::string_view text, std::string_view tag) {
  const Span span = element(text, tag);
  return span.found ? decoded(span.text) : std::string();
}

// <what>, or the text of <xwhat> (leaks and some others carry their figures beside it).
std::string whatOf(std::string_view text, std::string_view plain, std::string_view extended) {
  const Span what = element(text, plain);
  if (what.found) {
    return decoded(what.text);
  }
  const Span xwhat = element(text, extended);
  return xwhat.found ? textOf(xwhat.text, "text") : std::string();
}

std::vector<MemcheckFrame> framesOf(std::string_view stack) {
  std::vector<MemcheckFrame> frames;
  std::size_t at = 0;
  for (Span frame = element(stack, "frame", at, &at); frame.found;
       frame = element(stack, "frame", at, &at)) {
    frames.push_back({textOf(frame.text, "fn"), textOf(frame.text, "obj"),
                      textOf(frame.text, "dir"), textOf(frame.text, "file"),
                      textOf(frame.text, "line")});
  }
  return frames;
}

MemcheckError errorOf(std::string_view text) {
  MemcheckError error;
  error.kind = textOf(text, "kind");
  error.what = whatOf(text, "what", "xwhat");
  error.auxWhat = whatOf(text, "auxwhat", "xauxwhat");
  std::size_t at = 0;
  const Span first = element(text, "stack", 0, &at);
  if (first.found) {
    error.stack = framesOf(first.text);
    const Span second = element(text, "stack", at);
    if (second.found) {
      error.auxStack = framesOf(second.text);
    }
  }
  return error;
}

std::string describeFrame(const MemcheckFrame& frame) {
  std::string text = frame.function.empty() ? "???" : frame.function;
  if (!frame.file.empty()) {
    text += " (" + frame.file + (frame.line.empty() ? "" : ":" + frame.line) + ")";
  } else if (!frame.object.empty()) {
    text += " (in " + utf8Of(pathFromUtf8(frame.object).filename()) + ")";
  }
  return text;
}

}  // namespace

std::vector<std::string> memcheckLauncher(const fs::path& valgrind, const fs::path& xmlLog) {
  return {utf8Of(valgrind), "--tool=memcheck", "--xml=yes",
          "--xml-file=" + literalLogName(utf8Of(xmlLog)), "--leak-check=full",
          "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite", "--keep-debuginfo=yes",
          kCallers,
          // Nothing of its own in the check's world: no gdbserver FIFOs in the temporary
          // folder, no log from what the plugin starts.
          "--vgdb=no", "--child-silent-after-fork=yes"};
}

bool readMemcheckLog(const std::string& xml, std::vector<MemcheckError>& errors,
                     std::string& reason) {
  const std::string_view text(xml);
  if (text.find("<valgrindoutput>") == std::string_view::npos ||
      textOf(text, "protocoltool") != "memcheck") {
    reason = "it is not memcheck's XML log";
    return false;
  }
  std::size_t at = 0;
  for (Span error = element(text, "error", at, &at); error.found;
       error = element(text, "error", at, &at)) {
    errors.push_back(errorOf(error.text));
  }
  return true;
}

namespace {

constexpr std::size_t kNotInModule = static_cast<std::size_t>(-1);

bool isModuleFrame(const MemcheckFrame& frame, const fs::path& module, const fs::path& canonical) {
  if (frame.object.empty()) {
    return false;
  }
  const fs::path object = pathFromUtf8(frame.object);
  std::error_code differs;
  return object == module || object == canonical || fs::equivalent(object, module, differs);
}

// Code of a library's header that the compiler put into the module (std::string's, say).
bool isLibraryHeader(const MemcheckFrame& frame) {
  return frame.folder.starts_with("/usr/include") ||
         frame.folder.find("/include/c++/") != std::string::npos;
}

// The index of the innermost frame that runs the module's code, or kNotInModule; with ownSource,
// the innermost of the module's own source, or else the innermost of the module's.
std::size_t firstModuleFrame(const MemcheckError& error, const fs::path& module, bool ownSource) {
  std::error_code failed;
  const fs::path canonical = fs::weakly_canonical(module, failed);
  std::size_t first = kNotInModule;
  for (std::size_t i = 0; i < error.stack.size(); ++i) {
    if (isModuleFrame(error.stack[i], module, canonical)) {
      if (!ownSource || !isLibraryHeader(error.stack[i])) {
        return i;
      }
      first = std::min(first, i);
    }
  }
  return first;
}

}  // namespace

bool inModule(const MemcheckError& error, const fs::path& module) {
  return firstModuleFrame(error, module, false) != kNotInModule;
}

std::string describe(const MemcheckError& error, const fs::path& module) {
  std::string text = error.what.empty() ? error.kind : error.what;
  if (!error.auxWhat.empty()) {
    text += " (" + error.auxWhat + ")";
  }
  // The frames down to the plugin's own code, which says where in it; a few at least.
  const std::size_t inModule = firstModuleFrame(error, module, true);
  const std::size_t shown =
      std::min(error.stack.size(),
               std::clamp(inModule == kNotInModule ? 0 : inModule + 1, kFewestFrames, kMostFrames));
  for (std::size_t i = 0; i < shown; ++i) {
    text += (i == 0 ? ": at " : ", by ") + describeFrame(error.stack[i]);
  }
  if (error.stack.size() > shown) {
    text += ", ...";
  }
  return text;
}

}  // namespace host
