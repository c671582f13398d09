// The terminal's line editor, libedit (BSD licence): its own API (histedit.h), so that the
// prompt, the history and the end of a line are this host's.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include <histedit.h>

#include "app/LineEditor.h"

namespace host {

namespace {

constexpr int kHistoryLines = 1000;

const char* prompt(EditLine*) {
  return "> ";
}

// How often a wait for a key looks at the stop flag: a signal that comes just before the wait
// begins interrupts nothing, and Ctrl-C must still end the line.
constexpr int kStopCheckMilliseconds = 100;

// libedit's own reading tries a read that a signal interrupted once more, so that Ctrl-C would
// wait for the next key: this one gives up as soon as the session is to stop. A key is one
// character of the terminal's encoding; a byte that is none is taken as it is.
int readKey(EditLine* editor, wchar_t* key) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  const auto* stop = static_cast<const std::atomic<bool>*>(data);
  std::mbstate_t state{};
  for (;;) {
    if (stop != nullptr && stop->load()) {
      *key = L'\0';
      return -1;
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    const int polled = poll(&ready, 1, kStopCheckMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
      continue;
    }
    char byte = 0;
    const ssize_t got = polled < 0 ? -1 : read(STDIN_FILENO, &byte, 1);
    if (got == 0) {
      return 0;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      *key = L'\0';
      return -1;
    }
    const std::size_t used = std::mbrtowc(key, &byte, 1, &state);
    if (used == static_cast<std::size_t>(-2)) {
      continue;  // more bytes of this character to come
    }
    if (used == static_cast<std::size_t>(-1)) {
      *key = static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return 1;
  }
}

class EditLineReader final : public LineReader {
 public:
  explicit EditLineReader(const std::atomic<bool>* stop) : stop_(stop) {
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
    el_set(editor_, EL_CLIENTDATA, static_cast<const void*>(stop));
    el_set(editor_, EL_GETCFN, readKey);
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
      failed_ = count < 0 && (stop_ == nullptr || !stop_->load());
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
  const std::atomic<bool>* stop_ = nullptr;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<LineReader> terminalLineEditor(const std::atomic<bool>* stop) {
  auto editor = std::make_unique<EditLineReader>(stop);
  if (!editor->ready()) {
    return nullptr;  // the session reads standard input as it comes
  }
  return editor;
}

}  // namespace host
