// The built-in controls: each a window class whose procedure keeps the control's state (the
// check of a button, the limit of an edit, the range and position of a trackbar or scroll bar,
// the items of a tab control), answers the messages the programs send, and tells its parent
// what the user did, as the system's controls do. The dialog view draws them and hands the
// user's actions to them.
#include <algorithm>

#include "platform/dialog/dialog_internal.h"
#include "platform/text/cp932.h"
#include "platform/window/layer_host.h"

namespace platform::dialog_detail {

namespace {

template <class T>
std::shared_ptr<T> stateOf(WindowHandle window) {
  std::shared_ptr<T> s = windowExtensionAs<T>(window);
  if (!s) {
    s = std::make_shared<T>();
    setWindowExtension(window, s);
  }
  return s;
}

uint32_t styleOf(WindowHandle window) { return static_cast<uint32_t>(getWindowLong(window, GWL_STYLE)); }

// Sends an edit's keyboard input to the LayerHost of the window's root. Nothing happens when the
// root has no host.
void forwardToLayers(WindowHandle window, uint32_t message, uintptr_t wParam) {
  std::shared_ptr<LayerHost> host = LayerHost::find(rootOf(window));
  if (!host) return;
  if (message == WM_CHAR) {
    const uint32_t c = static_cast<uint32_t>(wParam);
    std::string bytes;
    // A value above 0xFF carries a two-byte character with its lead byte in the high byte. It is
    // rebuilt lead byte first, so 0xABCD becomes the bytes 0xAB then 0xCD, and each UTF-16 unit
    // from the conversion goes to the host on its own.
    if (c > 0xFF) bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
    for (char16_t u : cp932::toUtf16(bytes)) host->character(u);
  } else {
    // Key messages go as key events. The flag is true only for WM_KEYDOWN and WM_SYSKEYDOWN, so
    // WM_KEYUP reports a release.
    host->key(static_cast<uint32_t>(wParam), message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
  }
}

// The button kind is read from the style bits on every message, so a style change takes effect on
// the next message.
intptr_t buttonProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<ButtonState> s = stateOf<ButtonState>(w);
  const uint32_t kind = styleOf(w) & BS_TYPEMASK;
  switch (m) {
    case BM_GETCHECK:
      return static_cast<intptr_t>(s->check);
    case BM_SETCHECK:
      s->check = static_cast<uint32_t>(wp);
      noteWindowChanged(w);
      return 0;
    case BM_GETSTATE:
      // Only the check is stored. The pushed and focus bits are added at the time of the call, so
      // the focus bit follows getFocus rather than past WM_SETFOCUS messages.
      return static_cast<intptr_t>(s->check | (s->pushed ? BST_PUSHED : 0) | (getFocus() == w ? BST_FOCUS : 0));
    case BM_SETSTATE:
    case kSetPushed:
      // Only a real change of the pushed flag redraws. Owner-draw buttons are invalidated so that
      // their next WM_PAINT sends a fresh WM_DRAWITEM.
      if (s->pushed != (wp != 0)) {
        s->pushed = wp != 0;
        if (kind == BS_OWNERDRAW) invalidateRect(w, nullptr, false);
        noteWindowChanged(w);
      }
      return 0;
    case BM_SETSTYLE:
      // Only the BS_TYPEMASK bits are replaced and the other style bits are kept. The kind read
      // above is stale for the rest of this message.
      setWindowLong(w, GWL_STYLE, static_cast<intptr_t>((styleOf(w) & ~BS_TYPEMASK) | (wp & BS_TYPEMASK)));
      return 0;
    case BM_CLICK:
    case kActivate: {
      // Disabled buttons and group boxes neither change nor notify. Push buttons and other kinds
      // skip both branches below and only send BN_CLICKED.
      if (!isWindowEnabled(w) || kind == BS_GROUPBOX) return 0;
      if (kind == BS_AUTOCHECKBOX) {
        // Any value other than BST_CHECKED becomes checked. An indeterminate state set through
        // BM_SETCHECK therefore turns checked on the first click.
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        noteWindowChanged(w);
      } else if (kind == BS_AUTORADIOBUTTON) {
        // The radio buttons of the group: from the last WS_GROUP sibling up to the next one.
        const WindowHandle parent = parentOf(w);
        std::vector<WindowHandle> siblings = childrenOf(parent);
        auto at = std::find(siblings.begin(), siblings.end(), w);
        auto first = at;
        while (first != siblings.begin() && !(styleOf(*first) & WS_GROUP)) --first;
        for (auto it = first; it != siblings.end(); ++it) {
          // The group ends at the next WS_GROUP sibling after the first. For example, with
          // siblings A(group) B C D(group) and a click on C, the loop visits A, B and C and stops
          // at D.
          if (it != first && (styleOf(*it) & WS_GROUP)) break;
          if (className(*it) == "BUTTON" && (styleOf(*it) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            // BM_SETCHECK is sent to each auto radio button so that each one notes its own change.
            // Buttons of other kinds inside the group are left alone.
            sendMessage(*it, BM_SETCHECK, *it == w ? BST_CHECKED : BST_UNCHECKED, 0);
          }
        }
      }
      // The parent is told only after the check has changed, so a BM_GETCHECK inside its
      // WM_COMMAND handler sees the new value.
      notifyParent(w, BN_CLICKED);
      return 0;
    }
    case WM_KEYDOWN:
      // Space takes the same kActivate path as BM_CLICK, so the enabled and group-box checks apply
      // to it too.
      if (wp == VK_SPACE) sendMessage(w, kActivate, 0, 0);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // A focus change flips ODS_FOCUS, so an owner-draw button must be repainted to show it.
      if (kind == BS_OWNERDRAW) invalidateRect(w, nullptr, false);
      noteWindowChanged(w);
      return 0;
    case WM_ERASEBKGND:
      // The background is reported as erased without anything being drawn.
      return 1;
    case WM_PAINT: {
      PaintStruct paint = beginPaint(w);
      // Only owner-draw buttons with a device context draw here. Every kind still goes through
      // beginPaint and endPaint.
      if (kind == BS_OWNERDRAW && paint.dc) {
        const uint32_t state = (s->pushed ? ODS_SELECTED : 0) | (getFocus() == w ? ODS_FOCUS : 0) |
                               (isWindowEnabled(w) ? 0 : ODS_DISABLED);
        uint32_t action = ODA_DRAWENTIRE;
        // UINT32_MAX marks a button never drawn, which gets ODA_DRAWENTIRE. After that, a
        // selection change wins over a focus change. If only ODS_DISABLED changed, or nothing did,
        // the whole button is redrawn.
        if (s->drawnState != UINT32_MAX) {
          if ((state ^ s->drawnState) & ODS_SELECTED) {
            action = ODA_SELECT;
          } else if ((state ^ s->drawnState) & ODS_FOCUS) {
            action = ODA_FOCUS;
          }
        }
        s->drawnState = state;
        // The item lives on the stack only for the duration of the send, so the parent must not
        // keep its address. The item id is 0.
        DrawItem item{ODT_BUTTON, getWindowLong(w, GWLP_ID), 0, action, state, w, paint.dc.get(), clientRect(w)};
        sendMessage(parentOf(w), WM_DRAWITEM, static_cast<uintptr_t>(item.controlId), reinterpret_cast<intptr_t>(&item));
        noteWindowChanged(w);
      }
      endPaint(w, paint);
      return 0;
    }
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

intptr_t editProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<EditState> s = stateOf<EditState>(w);
  switch (m) {
    case EM_LIMITTEXT:
    case EM_LIMITCHARACTERS:
      // A zero wParam selects the large default limit. The limit and its unit only affect later
      // typing through typeIntoEdit; text already present is not cut.
      s->limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      s->limitInCharacters = m == EM_LIMITCHARACTERS;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<intptr_t>(s->limit);
    case EM_SETSEL: {
      // The length and the selection offsets are in bytes of the stored text.
      const int32_t length = static_cast<int32_t>(windowText(w).size());
      int32_t start = static_cast<int32_t>(static_cast<intptr_t>(wp));
      int32_t end = static_cast<int32_t>(lp);
      // A negative start clears the selection and puts the caret at the end. Otherwise, with a
      // 5-byte text, wp=3 and lp=-1 give 3..5, and wp=7 and lp=2 clamp the start to 5 and are then
      // ordered to 2..5.
      if (start < 0) {
        start = end = length;  // no selection
      } else {
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
      }
      s->selectionStart = std::min(start, end);
      s->selectionEnd = std::max(start, end);
      s->selectionPending = true;
      noteWindowChanged(w);
      return 0;
    }
    case EM_GETSEL:
      // The start goes in the low half and the end in the high half.
      return makeLParam(s->selectionStart, s->selectionEnd);
    case EM_SETREADONLY: {
      const uint32_t style = styleOf(w);
      setWindowLong(w, GWL_STYLE, static_cast<intptr_t>(wp ? style | ES_READONLY : style & ~ES_READONLY));
      return 1;
    }
    case WM_SETTEXT: {
      // The text is stored by the default procedure first. EN_CHANGE then follows even when the
      // new text equals the old one, unlike the typing path.
      const intptr_t r = defWindowProc(w, m, wp, lp);
      noteWindowChanged(w);
      notifyParent(w, EN_CHANGE);
      return r;
    }
    case kEditText:
      // lp must point to a std::string that outlives this call. The text goes through
      // typeIntoEdit, so the read-only style and the limit apply.
      typeIntoEdit(w, *reinterpret_cast<const std::string*>(lp));
      return 0;
    case WM_SETFOCUS:
      notifyParent(w, EN_SETFOCUS);
      noteWindowChanged(w);
      return 0;
    case WM_KILLFOCUS:
      notifyParent(w, EN_KILLFOCUS);
      noteWindowChanged(w);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      // Typing is ImGui's text field's.
      forwardToLayers(w, m, wp);
      return 0;
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

intptr_t staticProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  switch (m) {
    case kActivate:
      // STN_CLICKED is sent only when the static has SS_NOTIFY and is enabled. Without them an
      // activation is silently dropped.
      if ((styleOf(w) & SS_NOTIFY) && isWindowEnabled(w)) notifyParent(w, STN_CLICKED);
      return 0;
    case WM_SETTEXT: {
      const intptr_t r = defWindowProc(w, m, wp, lp);
      noteWindowChanged(w);
      return r;
    }
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

// A reversed range works because the bounds are ordered first. With minimum 10 and maximum 0, a
// value of 15 clamps to 10.
int32_t clampTo(const RangeState& s, int32_t v) { return std::clamp(v, std::min(s.minimum, s.maximum), std::max(s.minimum, s.maximum)); }

// Keys of a focused trackbar or scroll bar as requests.
int32_t requestOfKey(uintptr_t key) {
  // Left and Up map to the same request, as do Right and Down. Any other key gives -1, and every
  // caller ignores a key that returns -1.
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      return SB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN:
      return SB_LINEDOWN;
    case VK_PRIOR:
      return SB_PAGEUP;
    case VK_NEXT:
      return SB_PAGEDOWN;
    case VK_HOME:
      return SB_TOP;
    case VK_END:
      return SB_BOTTOM;
    default:
      return -1;
  }
}

intptr_t scrollBarProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<RangeState> s = stateOf<RangeState>(w);
  // SBS_VERT picks whether the parent hears WM_VSCROLL or WM_HSCROLL.
  const uint32_t report = (styleOf(w) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  switch (m) {
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
      s->minimum = static_cast<int32_t>(static_cast<intptr_t>(wp));
      s->maximum = static_cast<int32_t>(lp);
      // The range is stored as given, even if reversed, and the current position is pulled into it
      // at once. The call always returns 1.
      s->position = clampTo(*s, s->position);
      noteWindowChanged(w);
      return 1;
    case SBM_SETPOS: {
      const int32_t previous = s->position;
      s->position = clampTo(*s, static_cast<int32_t>(static_cast<intptr_t>(wp)));
      noteWindowChanged(w);
      // The return value is the position before clamping. With range 0..10 and position 4, a
      // request for 20 stores 10 and returns 4.
      return previous;
    }
    case SBM_GETPOS:
      return s->position;
    case SBM_GETRANGE:
      // Either output pointer may be zero, and a zero pointer is simply skipped.
      if (wp) *reinterpret_cast<int32_t*>(wp) = s->minimum;
      if (lp) *reinterpret_cast<int32_t*>(lp) = s->maximum;
      return 0;
    case kTrack:
      // A scroll bar only reports; its owner moves it.
      if (isWindowEnabled(w)) {
        // The request goes in the low word and lp in the high word. The bar's own position is not
        // touched here; only an SBM_SETPOS from the owner moves it.
        sendMessage(parentOf(w), report, makeWParam(static_cast<int32_t>(wp), static_cast<int32_t>(lp)), w.toParam());
      }
      return 0;
    case WM_KEYDOWN: {
      const int32_t request = requestOfKey(wp);
      if (request < 0) return 0;
      // A key reports its request and then SB_ENDSCROLL, both carrying the unchanged current
      // position.
      sendMessage(w, kTrack, static_cast<uintptr_t>(request), s->position);
      sendMessage(w, kTrack, SB_ENDSCROLL, s->position);
      return 0;
    }
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

intptr_t trackbarProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<RangeState> s = stateOf<RangeState>(w);
  const uint32_t report = (styleOf(w) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  switch (m) {
    case TBM_GETPOS:
      return s->position;
    case TBM_GETRANGEMIN:
      return s->minimum;
    case TBM_GETRANGEMAX:
      return s->maximum;
    case TBM_SETPOS:
      // The position comes from lParam; wParam is ignored.
      s->position = clampTo(*s, static_cast<int32_t>(lp));
      noteWindowChanged(w);
      return 0;
    case TBM_SETRANGE:
      // The 16-bit halves are read as signed values. The page size is reset to a fifth of the
      // span, at least 1: 0..100 gives 20, 0..3 gives 1, and 100..0 gives -20, which becomes 1.
      s->minimum = static_cast<int16_t>(loWord(static_cast<uint64_t>(lp)));
      s->maximum = static_cast<int16_t>(hiWord(static_cast<uint64_t>(lp)));
      s->position = clampTo(*s, s->position);
      s->pageSize = std::max(1, (s->maximum - s->minimum) / 5);
      noteWindowChanged(w);
      return 0;
    case TBM_SETRANGEMIN:
      // The single-bound setters take the full 32 bits of lp and leave the page size as it was.
      s->minimum = static_cast<int32_t>(lp);
      s->position = clampTo(*s, s->position);
      noteWindowChanged(w);
      return 0;
    case TBM_SETRANGEMAX:
      s->maximum = static_cast<int32_t>(lp);
      s->position = clampTo(*s, s->position);
      noteWindowChanged(w);
      return 0;
    case TBM_SETPAGESIZE:
      // The page and line sizes are stored as given and used by the next kTrack line or page
      // requests.
      s->pageSize = static_cast<int32_t>(lp);
      return 0;
    case TBM_SETLINESIZE:
      s->lineSize = static_cast<int32_t>(lp);
      return 0;
    case kTrack: {
      // A trackbar moves itself first, then reports.
      if (!isWindowEnabled(w)) return 0;
      const uint32_t request = static_cast<uint32_t>(wp);
      // SB_TOP and SB_BOTTOM go to the lower and higher bound whatever order the range is in.
      // SB_ENDSCROLL and unknown requests leave the position but still note a change and report.
      switch (request) {
        case SB_LINEUP:
          s->position = clampTo(*s, s->position - s->lineSize);
          break;
        case SB_LINEDOWN:
          s->position = clampTo(*s, s->position + s->lineSize);
          break;
        case SB_PAGEUP:
          s->position = clampTo(*s, s->position - s->pageSize);
          break;
        case SB_PAGEDOWN:
          s->position = clampTo(*s, s->position + s->pageSize);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          s->position = clampTo(*s, static_cast<int32_t>(lp));
          break;
        case SB_TOP:
          s->position = std::min(s->minimum, s->maximum);
          break;
        case SB_BOTTOM:
          s->position = std::max(s->minimum, s->maximum);
          break;
        default:
          break;
      }
      noteWindowChanged(w);
      // Only thumb requests carry the new position in the high word. A thumb drag to 37 reports
      // 37, while a line-down request reports 0.
      const int32_t high = request == SB_THUMBTRACK || request == SB_THUMBPOSITION ? s->position : 0;
      sendMessage(parentOf(w), report, makeWParam(static_cast<int32_t>(request), high), w.toParam());
      return 0;
    }
    case WM_KEYDOWN: {
      const int32_t request = requestOfKey(wp);
      if (request < 0) return 0;
      // A trackbar computes its own position, so keys pass 0 as the position.
      sendMessage(w, kTrack, static_cast<uintptr_t>(request), 0);
      sendMessage(w, kTrack, SB_ENDSCROLL, 0);
      return 0;
    }
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

intptr_t tabProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<TabState> s = stateOf<TabState>(w);
  switch (m) {
    case TCM_INSERTITEM: {
      const auto* item = reinterpret_cast<const TabItem*>(lp);
      // An index past the end appends, so with 3 items wp=9 inserts at 3, and the returned index
      // is the one actually used. A null item or a null text inserts an empty string. The first
      // insert into an empty control selects item 0.
      const size_t at = std::min<size_t>(wp, s->items.size());
      s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), item && item->text ? item->text : "");
      if (s->selected < 0) s->selected = 0;
      noteWindowChanged(w);
      return static_cast<intptr_t>(at);
    }
    case TCM_GETITEMCOUNT:
      return static_cast<intptr_t>(s->items.size());
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->selected = -1;
      noteWindowChanged(w);
      return 1;
    case TCM_GETCURSEL:
      return s->selected;
    case TCM_SETCURSEL: {
      const int32_t previous = s->selected;
      // An out-of-range index leaves the selection as it was but still returns the previous
      // selection. No TCN_ notifications are sent on this path, unlike kSelectTab.
      if (wp < s->items.size()) s->selected = static_cast<int32_t>(wp);
      noteWindowChanged(w);
      return previous;
    }
    case kSelectTab: {
      const int32_t index = static_cast<int32_t>(wp);
      // Disabled controls, out-of-range indexes and the already-selected tab are all ignored.
      if (!isWindowEnabled(w) || index < 0 || index >= static_cast<int32_t>(s->items.size()) || index == s->selected) return 0;
      NotifyHeader changing{w, getWindowLong(w, GWLP_ID), TCN_SELCHANGING};
      // A nonzero reply to TCN_SELCHANGING vetoes the switch. In that case neither the selection
      // nor the TCN_SELCHANGE notification happens.
      if (sendMessage(parentOf(w), WM_NOTIFY, static_cast<uintptr_t>(changing.id), reinterpret_cast<intptr_t>(&changing))) return 0;
      s->selected = index;
      noteWindowChanged(w);
      NotifyHeader change{w, getWindowLong(w, GWLP_ID), TCN_SELCHANGE};
      sendMessage(parentOf(w), WM_NOTIFY, static_cast<uintptr_t>(change.id), reinterpret_cast<intptr_t>(&change));
      return 0;
    }
    case WM_KEYDOWN:
      // At either end the neighbouring index falls outside the items and kSelectTab ignores it, so
      // the selection never wraps.
      if (wp == VK_LEFT || wp == VK_RIGHT) sendMessage(w, kSelectTab, static_cast<uintptr_t>(s->selected + (wp == VK_LEFT ? -1 : 1)), 0);
      return 0;
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

intptr_t listProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  std::shared_ptr<ListState> s = stateOf<ListState>(w);
  // The count is taken before the message is handled, so LB_ADDSTRING returns the index of the new
  // item: with 2 items it returns 2.
  const int32_t count = static_cast<int32_t>(s->items.size());
  switch (m) {
    case LB_ADDSTRING:
      s->items.emplace_back(lp ? reinterpret_cast<const char*>(lp) : "");
      noteWindowChanged(w);
      return count;
    case LB_RESETCONTENT:
      s->items.clear();
      s->selected = -1;
      noteWindowChanged(w);
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETCURSEL:
      return s->selected;
    case LB_SETCURSEL: {
      const int32_t index = static_cast<int32_t>(static_cast<intptr_t>(wp));
      // Any out-of-range index, including -1, clears the selection and returns LB_ERR. No
      // LBN_SELCHANGE is sent on this path.
      s->selected = index >= 0 && index < count ? index : -1;
      s->scrollToSelection = true;
      noteWindowChanged(w);
      return index >= 0 && index < count ? index : LB_ERR;
    }
    case LB_GETTEXT: {
      const int32_t index = static_cast<int32_t>(wp);
      // lp must point to a std::string, not to a character buffer. The return value is the byte
      // length of the item.
      if (index < 0 || index >= count || !lp) return LB_ERR;
      *reinterpret_cast<std::string*>(lp) = s->items[static_cast<size_t>(index)];
      return static_cast<intptr_t>(s->items[static_cast<size_t>(index)].size());
    }
    case kChooseItem: {
      // A click on an item selects it; a double click then opens it.
      const int32_t index = static_cast<int32_t>(wp);
      // lp==1 marks a double click. A selection change notifies only with LBS_NOTIFY, while a
      // double click notifies even when the item was already selected.
      if (!isWindowEnabled(w) || index < 0 || index >= count) return 0;
      const bool notify = (styleOf(w) & LBS_NOTIFY) != 0;
      if (index != s->selected) {
        s->selected = index;
        noteWindowChanged(w);
        if (notify) notifyParent(w, LBN_SELCHANGE);
      }
      if (lp == 1 && notify) notifyParent(w, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      // Arrows, page keys, Home and End move the selection.
      if (count == 0) return 0;
      // With no selection (-1), Up and Down both land on 0, and PageDown starts from 0. With 25
      // items and item 20 selected, PageDown gives min(24, 30)=24.
      int32_t to = s->selected;
      switch (wp) {
        case VK_UP:
          to = std::max(0, to - 1);
          break;
        case VK_DOWN:
          to = std::min(count - 1, to + 1);
          break;
        case VK_PRIOR:
          to = std::max(0, to - 10);
          break;
        case VK_NEXT:
          to = std::min(count - 1, std::max(0, to) + 10);
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = count - 1;
          break;
        default:
          return 0;
      }
      s->scrollToSelection = true;
      // The move goes through kChooseItem so that the enabled check and LBN_SELCHANGE apply as
      // they do for clicks.
      sendMessage(w, kChooseItem, static_cast<uintptr_t>(to), 0);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      noteWindowChanged(w);
      return 0;
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

}  // namespace

// Defined further down in dialog.cpp, in this same namespace.
intptr_t dialogWindowProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp);

void registerClasses() {
  // The static initialiser runs exactly once, even with several threads, so every later call does
  // nothing.
  static const bool registered = [] {
    registerSystemClass({kDialogClass, 0, dialogWindowProc, 0xF0F0F0, true});
    registerSystemClass({"BUTTON", 0, buttonProc, std::nullopt, false});
    registerSystemClass({"EDIT", 0, editProc, std::nullopt, false});
    registerSystemClass({"STATIC", 0, staticProc, std::nullopt, false});
    registerSystemClass({"SCROLLBAR", 0, scrollBarProc, std::nullopt, false});
    registerSystemClass({"msctls_trackbar32", 0, trackbarProc, std::nullopt, false});
    registerSystemClass({"SysTabControl32", 0, tabProc, std::nullopt, false});
    registerSystemClass({"LISTBOX", 0, listProc, std::nullopt, false});
    return true;
  }();
  (void)registered;
}

void notifyParent(WindowHandle control, uint32_t code) {
  const WindowHandle parent = parentOf(control);
  if (!parent) return;
  // The control's id goes in the low word, the code in the high word, and the control handle in
  // lParam.
  sendMessage(parent, WM_COMMAND, makeWParam(static_cast<int32_t>(getWindowLong(control, GWLP_ID)), static_cast<int32_t>(code)),
              control.toParam());
}

// Replaces the whole text rather than inserting at the caret. Read-only edits ignore the call, and
// unchanged text returns without any notification. After the change the caret sits at the end, and
// EN_MAXTEXT precedes EN_CHANGE when the limit cut something off.
void typeIntoEdit(WindowHandle edit, std::string_view cp932) {
  std::shared_ptr<EditState> s = stateOf<EditState>(edit);
  if (styleOf(edit) & ES_READONLY) return;
  const std::string cut = cutToLimit(cp932, s->limit, s->limitInCharacters);
  if (cut == windowText(edit)) return;
  setWindowText(edit, cut);
  const int32_t length = static_cast<int32_t>(cut.size());
  s->selectionStart = s->selectionEnd = length;
  noteWindowChanged(edit);
  if (cut.size() < cp932.size()) notifyParent(edit, EN_MAXTEXT);
  notifyParent(edit, EN_CHANGE);
}

// Walks whole characters with cp932::nextChar, so a two-byte character is never split. It stops
// before the first character whose end offset, or whose count, would pass the limit. For a text
// with character ends at 1, 3 and 5, a 3-byte limit keeps 3 bytes, and a 2-character limit keeps
// the same 3 bytes.
std::string cutToLimit(std::string_view text, size_t limit, bool inCharacters) {
  size_t end = 0;
  size_t characters = 0;
  while (end < text.size()) {
    const size_t next = cp932::nextChar(text.data() + end) - text.data();
    if ((inCharacters ? characters + 1 : next) > limit) break;
    end = next;
    ++characters;
  }
  return std::string(text.substr(0, end));
}

uint32_t buttonKind(WindowHandle button) { return styleOf(button) & BS_TYPEMASK; }

WindowProc staticControlProcedure() { return staticProc; }

bool isPushButton(WindowHandle window) {
  if (className(window) != "BUTTON") return false;
  const uint32_t kind = buttonKind(window);
  // Owner-draw buttons count as push buttons, so Enter on a focused owner-draw button activates
  // it.
  return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW;
}

}  // namespace platform::dialog_detail
