/*
 * Holds the base state and default behaviour of a widget: its rectangle, shown and enabled flags,
 * id and host group. The default press and hover handlers do nothing and return 0. Moves use
 * wrapping 32-bit arithmetic, so far-off positions never overflow. save and load write and read
 * the same fixed order of fields.
 */
#include "ui/widget.h"

#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "ui/slot_block.h"

namespace {

// Adds in unsigned arithmetic so the result wraps modulo 2^32; INT32_MAX + 1 gives INT32_MIN.
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace

void Widget::release() { detach(); }
int32_t Widget::press() { return 0; }
int32_t Widget::hover() { return 0; }
int32_t Widget::unhover() { return 0; }

void Widget::moveBy(int32_t dx, int32_t dy) {
  rect_.left = wrapAdd(rect_.left, dx);
  rect_.right = wrapAdd(rect_.right, dx);
  rect_.top = wrapAdd(rect_.top, dy);
  rect_.bottom = wrapAdd(rect_.bottom, dy);
}

void Widget::moveTo(int32_t x, int32_t y) {
  // Width and height come from the wrapped difference, so the size is kept: rect (10, 20, 410,
  // 220) moved to (0, 0) gives w = 400, h = 200 and (0, 0, 400, 200).
  const auto w = static_cast<int32_t>(static_cast<uint32_t>(rect_.right) - static_cast<uint32_t>(rect_.left));
  const auto h = static_cast<int32_t>(static_cast<uint32_t>(rect_.bottom) - static_cast<uint32_t>(rect_.top));
  rect_ = KTRect(x, y, w, h);
}

void Widget::attach(WidgetHost* group, int32_t id, bool owned) {
  group_ = group;
  id_ = id;
  if (group) group->addMember(this, owned);
  // value takes the id once the widget is registered with its group.
  value = id;
}

void Widget::detach() {
  hide();
  group_ = nullptr;
}

void Widget::show() { shown_ = 1; }
void Widget::hide() { shown_ = 0; }
void Widget::enable() { enabled_ = 1; }
void Widget::disable() { enabled_ = 0; }

ScreenCompositor* Widget::screen() const { return group_ ? group_->compositor() : nullptr; }

void Widget::save(KTFile& file) {
  slot_block::writeText(file, name);
  const auto k = static_cast<uint16_t>(kind);
  // kind is written low byte first, whatever the host's byte order.
  const uint8_t half[2] = {uint8_t(k), uint8_t(k >> 8)};
  slot_block::writeBytes(file, half, 2);
  // Seven int32s, in the order that load reads them back.
  for (const int32_t v : {value, shown_, id_, rect_.left, rect_.top, rect_.right, rect_.bottom}) {
    slot_block::writeInt32(file, v);
  }
}

void Widget::load(KTFile& file) {
  readString(file, name);
  uint8_t half[2];
  // A short read throws; the two bytes are rejoined low byte first and cast to int16_t, so 0xFFFF
  // becomes -1.
  if (file.read(2, half) != 2) throwDamagedData();
  kind = static_cast<int16_t>(half[0] | half[1] << 8);
  value = slot_block::readInt32(file);
  shown_ = slot_block::readInt32(file);
  id_ = slot_block::readInt32(file);
  rect_.left = slot_block::readInt32(file);
  rect_.top = slot_block::readInt32(file);
  rect_.right = slot_block::readInt32(file);
  rect_.bottom = slot_block::readInt32(file);
}
