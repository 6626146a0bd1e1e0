#include "platform/msgbox/message_box.h"

#include <unistd.h>

#include <cmath>
#include <mutex>
#include <span>
#include <utility>

#include "platform/dialog/dialog.h"
#include "platform/sync/thread.h"
#include "platform/text/cp932.h"
#include "platform/window/layer_host.h"
#include "platform/window/window_backend.h"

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

// The buttons' texts as the system shows them in Japanese.
const char* japaneseLabel(int result) {
  switch (result) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b";  // キャンセル
    case IDABORT:
      return "\x92\x86\x8e\x7e(&A)";  // 中止(&A)
    case IDRETRY:
      return "\x8d\xc4\x8e\x8e\x8d\x73(&R)";  // 再試行(&R)
    case IDIGNORE:
      return "\x96\xb3\x8e\x8b(&I)";  // 無視(&I)
    case IDYES:
      return "\x82\xcd\x82\xa2(&Y)";  // はい(&Y)
    case IDNO:
      return "\x82\xa2\x82\xa2\x82\xa6(&N)";  // いいえ(&N)
    default:
      return "";
  }
}

// "エラー", the caption of a box that names none.
constexpr char kDefaultCaption[] = "\x83\x47\x83\x89\x81\x5b";

constexpr int32_t kFontPixels = 12;
constexpr int32_t kMargin = 12;
constexpr int32_t kLineHeight = 16;
constexpr int32_t kButtonWidth = 80;
constexpr int32_t kButtonHeight = 24;
constexpr int32_t kButtonGap = 6;

struct BoxParam {
  uint32_t flags;
  bool hasCancel;
};

intptr_t boxProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    setWindowLong(dialog, DWLP_USER, lParam);
    return 1;
  }
  if (message == WM_COMMAND) {
    const auto* param = reinterpret_cast<const BoxParam*>(getWindowLong(dialog, DWLP_USER));
    const int id = static_cast<int>(loWord(wParam));
    if (id == IDCANCEL) {
      // Esc and the close box answer only a box that can be cancelled (an OK box with OK).
      if (param && param->hasCancel) endDialog(dialog, IDCANCEL);
      if (param && (param->flags & 0xF) == MB_OK) endDialog(dialog, IDOK);
      return 1;
    }
    if (getDlgItem(dialog, id)) endDialog(dialog, id);
    return 1;
  }
  return 0;
}

// The box as a dialog template in pixels: the text's lines, then the buttons centred below.
DialogTemplate boxTemplate(const MessageBoxRequest& request) {
  const std::span<const Button> buttons = buttonsOf(request.flags);
  const size_t chosen = defaultIndex(request.flags);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = std::min(request.text.find('\n', start), request.text.size());
    lines.push_back(request.text.substr(start, end - start));
    if (end == request.text.size()) break;
    start = end + 1;
  }
  // The widest line, rounded up, and the two pixels a static keeps clear before it wraps a line.
  int32_t textWidth = 0;
  for (const std::string& line : lines) {
    textWidth = std::max(textWidth, static_cast<int32_t>(std::ceil(layerTextWidth(line, kFontPixels))) + 2);
  }
  const int32_t buttonsWidth = static_cast<int32_t>(buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
  const int32_t width = std::max(textWidth, buttonsWidth) + 2 * kMargin;
  const int32_t textHeight = static_cast<int32_t>(lines.size()) * kLineHeight;
  DialogTemplate t;
  t.id = kMessageBoxTemplate;
  t.pixelUnits = true;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  t.exStyle = (request.flags & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  t.caption = request.caption.empty() ? kDefaultCaption : request.caption;
  t.rect = {0, 0, width, textHeight + 3 * kMargin + kButtonHeight};
  t.items.push_back({"STATIC", kMessageBoxTextId, {kMargin, kMargin, kMargin + textWidth, kMargin + textHeight}, request.text,
                     WS_VISIBLE | SS_LEFT, 0});
  int32_t x = (width - buttonsWidth) / 2;
  const int32_t y = textHeight + 2 * kMargin;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const uint32_t kind = i == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    t.items.push_back({"BUTTON", buttons[i].result, {x, y, x + kButtonWidth, y + kButtonHeight},
                       japaneseLabel(buttons[i].result), WS_VISIBLE | WS_TABSTOP | kind, 0});
    x += kButtonWidth + kButtonGap;
  }
  // The default button comes first in the tab order, so the focus starts on it.
  std::swap(t.items[1], t.items[1 + chosen]);
  return t;
}

int presentAsDialog(const MessageBoxRequest& request) {
  const std::span<const Button> buttons = buttonsOf(request.flags);
  BoxParam param{request.flags, false};
  for (const Button& b : buttons) param.hasCancel = param.hasCancel || b.result == IDCANCEL;
  const DialogTemplate t = boxTemplate(request);
  const intptr_t result = dialogBoxIndirectParam(t, request.owner, boxProc, reinterpret_cast<intptr_t>(&param));
  return result < 0 ? 0 : static_cast<int>(result);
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
  MessageBoxRequest request{flags, owner, text, caption};
  // Called outside the lock: a box may stay open while other threads show their own.
  if (presenter) return presenter(request);
  // A handle that names no window counts as no owner.
  if (!isWindow(request.owner)) request.owner = nullptr;
  if (request.owner) return presentAsDialog(request);
  // Without an owner, the box stands over the user-interface thread's windows when there are any.
  const WindowHandle any = findOwnWindow("", "");
  if (!any) {
    // A program that shows its first box before any window of its own (the updater) still shows
    // it to the user; only where no thread shows windows does it go to standard error.
    const uint32_t shows = windowBackend().threadId();
    if (shows != 0 && shows == currentThreadId()) return presentAsDialog(request);
    return presentOnStandardError(request);
  }
  if (any.threadId() == currentThreadId()) return presentAsDialog(request);
  // Marshalled to that thread; a call given up answers 0.
  auto answer = std::make_shared<int>(0);
  callOnWindowThread(any, [answer, request] {
    *answer = presentAsDialog(request);
    return intptr_t{0};
  });
  return *answer;
}

MessageBoxPresenter installMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard lock(gPresenterMutex);
  return std::exchange(gPresenter, std::move(presenter));
}

}  // namespace platform
