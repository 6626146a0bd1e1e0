#include "foundation/kt_error_box.h"

#include <exception>
#include <mutex>
#include <new>

#include "foundation/kt_exception.h"

std::atomic<platform::WindowHandle> mainWindowHandle{nullptr};

namespace {

// "エラーが発生しました。"
constexpr char kErrorHappened[] =
    "\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

std::mutex gEndingFaultMutex;
KTString gEndingFault;

}  // namespace

KTString errorBoxText(uint32_t code, const char* message) {
  KTString text;
  text.format("%s\nCode 0x%x :%s", kErrorHappened, static_cast<unsigned>(code), message ? message : "");
  return text;
}

KTString errorBoxText(const KTErrorException& error) {
  KTString text = errorBoxText(static_cast<uint32_t>(error.code()), error.message().text());
  if (!error.file().isEmpty()) {
    text.append("\n");
    text.append(error.file().text());
  }
  return text;
}

KTString caughtErrorBoxText() {
  if (!std::current_exception()) return KTString(kErrorHappened, -1);
  try {
    throw;
  } catch (const KTErrorException& e) {
    return errorBoxText(e);
  } catch (const KTException& e) {
    return errorBoxText(static_cast<uint32_t>(e.code()), "");
  } catch (uint32_t status) {
    return errorBoxText(status, "");
  } catch (const std::bad_alloc&) {
    return errorBoxText(kStatusNoMemory, "");
  } catch (...) {
    return KTString(kErrorHappened, -1);
  }
}

void showErrorBox(platform::WindowHandle owner, const KTString& text) {
  showMessage(platform::MB_OK | platform::MB_TOPMOST, owner, text.text(), nullptr);
}

void noteEndingFault(const KTString& text) {
  std::lock_guard lock(gEndingFaultMutex);
  if (gEndingFault.isEmpty()) gEndingFault.assign(text);
}

KTString takeEndingFault() {
  std::lock_guard lock(gEndingFaultMutex);
  KTString text(gEndingFault);
  gEndingFault.assign("");
  return text;
}

void showEndingErrorBox(platform::WindowHandle owner, const KTString& text) {
  noteEndingFault(text);
  showErrorBox(owner, text);
}

int showMessage(uint32_t flags, platform::WindowHandle owner, const char* text, const char* caption) {
  return platform::messageBox(owner ? owner : mainWindowHandle.load(), text ? text : "", caption ? caption : "",
                              flags | platform::MB_TOPMOST);
}
