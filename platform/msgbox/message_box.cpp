#include "platform/msgbox/message_box.h"

#include <unistd.h>

#include <mutex>
#include <span>
#include <utility>

#include "platform/text/cp932.h"

namespace platform {

namespace {

std::mutex gPresenterMutex;
MessageBoxPresenter gPresenter;

struct Button {
  int result;
  const char* label;
};

constexpr Button kOk[] = {{IDOK, "OK"}};
constexpr Button kOkCancel[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
constexpr Button kAbortRetryIgnore[] = {
    {IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
constexpr Button kYesNoCancel[] = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
constexpr Button kYesNo[] = {{IDYES, "Yes"}, {IDNO, "No"}};
constexpr Button kRetryCancel[] = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};

std::span<const Button> buttonsOf(uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return kOkCancel;
    case MB_ABORTRETRYIGNORE:
      return kAbortRetryIgnore;
    case MB_YESNOCANCEL:
      return kYesNoCancel;
    case MB_YESNO:
      return kYesNo;
    case MB_RETRYCANCEL:
      return kRetryCancel;
    default:
      return kOk;  // MB_OK and sets the programs never use
  }
}

size_t defaultIndex(uint32_t flags) {
  const size_t index = (flags >> 8) & 0xF;
  // A default beyond the box's buttons falls back to the first, as the system does.
  return index < buttonsOf(flags).size() ? index : 0;
}

// No window layer yet: the box goes to standard error and its default button is taken.
int presentOnStandardError(const MessageBoxRequest& request) {
  const std::span<const Button> buttons = buttonsOf(request.flags);
  const size_t chosen = defaultIndex(request.flags);
  std::string out = "[";
  out += cp932::toUtf8(request.caption);
  out += "]\n";
  out += cp932::toUtf8(request.text);
  out += "\n";
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i > 0) out += ' ';
    if (i == chosen) out += '[';
    out += buttons[i].label;
    if (i == chosen) out += ']';
  }
  out += " -> ";
  out += buttons[chosen].label;
  out += "\n";
  // One write, so boxes from several threads do not interleave.
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return buttons[chosen].result;
}

}  // namespace

int defaultButtonResult(uint32_t flags) { return buttonsOf(flags)[defaultIndex(flags)].result; }

int messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               uint32_t flags) {
  MessageBoxPresenter presenter;
  {
    std::lock_guard lock(gPresenterMutex);
    presenter = gPresenter;
  }
  const MessageBoxRequest request{flags, owner, text, caption};
  // Called outside the lock: a box may stay open while other threads show their own.
  return presenter ? presenter(request) : presentOnStandardError(request);
}

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard lock(gPresenterMutex);
  return std::exchange(gPresenter, std::move(presenter));
}

}  // namespace platform
