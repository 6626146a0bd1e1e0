#include "foundation/kt_dialog.h"

KTDialog::~KTDialog() {
  if (created && platform::isWindow(window)) platform::destroyWindow(window);
}

intptr_t KTDialog::doModal() {
  created = 0;
  return platform::dialogBoxParam(templateId, parent, procedure, reinterpret_cast<intptr_t>(this));
}

bool KTDialog::createModeless() {
  created = 1;
  window = platform::createDialogParam(templateId, parent, procedure, reinterpret_cast<intptr_t>(this));
  return static_cast<bool>(window);
}

void KTDialog::centre() {
  const platform::PixelRect own = platform::windowRect(window);
  const platform::WindowHandle over = platform::parentOf(window);
  const platform::PixelRect outer = over ? platform::windowRect(over) : platform::desktopRect();
  int32_t x = (outer.left + (outer.width() - own.width()) / 2 + 4) & ~7;
  int32_t y = outer.top + (outer.height() - own.height()) / 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  platform::moveWindow(window, x, y, own.width(), own.height(), false);
}

void KTDialog::getItemText(KTString& out, platform::WindowHandle dialog, intptr_t itemId) {
  const std::string text = platform::getDlgItemText(dialog, itemId, 65535);
  out.assign(text.data(), static_cast<int32_t>(text.size()));
}
