// The terminal's line editor, libedit (BSD licence): its own API (histedit.h), so that the
// prompt, the history and the end of a line are this host's.
#include <cerrno>
#include <clocale>
#include <cstdio>

#include <histedit.h>

#include "LineEditor.h"

namespace host {

namespace {

constexpr int kHistoryLines = 1000;

const char* prompt(EditLine*) {
  return "> ";
}

class EditLineReader final : public LineReader {
 public:
  EditLineReader() {
    // Characters beyond ASCII are edited as the terminal's encoding has them. Only the
    // character type: numbers keep the "C" locale's point.
    std::setlocale(LC_CTYPE, "");
    editor_ = el_init("corvane-host", stdin, stdout, stderr);
    history_ = history_init();
    if (!ready()) {
      return;
    }
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistoryLines);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, prompt);
    el_set(editor_, EL_HIST, history, history_);
    el_source(editor_, nullptr);  // the user's ~/.editrc, as every libedit program reads it
  }
  ~EditLineReader() override {
    if (editor_ != nullptr) {
      el_end(editor_);
    }
    if (history_ != nullptr) {
      history_end(history_);
    }
  }
  EditLineReader(const EditLineReader&) = delete;
  [[nodiscard]] bool ready() const { return editor_ != nullptr && history_ != nullptr; }
  EditLineReader& operator=(const EditLineReader&) = delete;

  bool next(std::string& line) override {
    int count = 0;
    errno = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr || count <= 0) {
      // 0: the end of input (Ctrl-D on an empty line); -1: an error, or a signal (Ctrl-C),
      // which the session's stop flag tells apart.
      failed_ = count < 0 && errno != EINTR;
      return false;
    }
    line.assign(text, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    if (line.find_first_not_of(" \t") != std::string::npos) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return true;
  }

  bool failed() const override { return failed_; }

 private:
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<LineReader> terminalLineEditor() {
  auto editor = std::make_unique<EditLineReader>();
  if (!editor->ready()) {
    return nullptr;  // the session reads standard input as it comes
  }
  return editor;
}

}  // namespace host
