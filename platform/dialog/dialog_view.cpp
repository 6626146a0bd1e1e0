// How a dialog is drawn over its root with Dear ImGui: its frame and caption, its client area's
// own picture (what WM_ERASEBKGND and the procedure drew there), and its controls over it, each
// drawn from its window's state. What the user does to a control is handed to the control's
// window after the frame (the view never calls a procedure from inside ImGui).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "platform/dialog/dialog_internal.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"

namespace platform::dialog_detail {

namespace {

// Colours for the hand-drawn parts below. Text uses kText when its window is enabled and kGreyText
// when it is not.
constexpr ImU32 kFace = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
constexpr ImU32 kShadow = IM_COL32(0xA0, 0xA0, 0xA0, 0xFF);
constexpr ImU32 kDark = IM_COL32(0x64, 0x64, 0x64, 0xFF);
constexpr ImU32 kWhite = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
constexpr ImU32 kText = IM_COL32(0, 0, 0, 0xFF);
constexpr ImU32 kGreyText = IM_COL32(0x6D, 0x6D, 0x6D, 0xFF);
constexpr ImU32 kCaption = IM_COL32(0x1F, 0x5F, 0xB0, 0xFF);
constexpr ImU32 kSelection = IM_COL32(0x33, 0x99, 0xFF, 0xFF);
// Longest gap, in milliseconds of timeGetTime, between two clicks on the same list item for the
// second click to count as a double click (see list).
constexpr uint32_t kDoubleClickMs = 500;

ImVec2 v(float x, float y) { return {x, y}; }
// The texture id given to AddImage is the handle's value itself, so each window's picture is
// addressed by its handle.
ImTextureID textureOf(WindowHandle w) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(w.value())); }

// A control's text without the "&" of its mnemonic ("&&" is a plain "&").
std::string withoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // A lead byte of code page 932 is copied together with its trail byte, so the pair is never
    // split or read as two single bytes. A lead byte in the last position falls through and is
    // handled as a single byte.
    if (cp932::isLeadByte(b) && i + 1 < text.size()) {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    // An '&' is dropped and the character after it is kept, so "&File" gives "File" and "&&" gives
    // "&". A lone '&' at the end is kept, since nothing follows it.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// State handed to editCallback through UserData for one InputText call. The select flag asks the
// callback to place the selection once, and the callback clears it when it has done so.
struct EditCallback {
  // Measured in code page 932 bytes, or in characters when inCharacters is set.
  size_t limit;
  bool inCharacters = false;
  bool select = false;
  int32_t selectionStart = 0, selectionEnd = 0;
};

// Keeps a field's text within the edit's limit (bytes of code page 932, or characters), and
// shows a selection the program asked for.
int editCallback(ImGuiInputTextCallbackData* data) {
  auto* c = static_cast<EditCallback*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    // ImGui's buffer holds UTF-8, so the limit is checked after converting to code page 932, the
    // form the program's text is measured in.
    const std::string text = cp932::fromUtf8(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
    const std::string kept = cutToLimit(text, c->limit, c->inCharacters);
    // The buffer is rewritten only when cutToLimit removed something. The whole text is then
    // replaced by the kept text, converted back to UTF-8.
    if (kept.size() < text.size()) {
      const std::string cut = cp932::toUtf8(kept);
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, cut.c_str());
    }
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && c->select) {
    // Offsets in code page 932 bytes become offsets in the UTF-8 text.
    const std::string text = cp932::fromUtf8(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
    // Converts the first `bytes` code page 932 bytes to UTF-8 and returns their length. For
    // example, two double-byte kana (4 bytes) become 6 UTF-8 bytes. Offsets past the end are
    // clamped to the text's size.
    auto utf8At = [&](int32_t bytes) {
      return static_cast<int>(cp932::toUtf8(text.substr(0, std::min<size_t>(static_cast<size_t>(bytes), text.size()))).size());
    };
    data->SelectionStart = utf8At(c->selectionStart);
    // The caret goes to the selection's end. Clearing select means the selection is placed once,
    // not every frame, so the user can move it afterwards; edit sees the cleared flag and drops
    // the pending request.
    data->SelectionEnd = data->CursorPos = utf8At(c->selectionEnd);
    c->select = false;
  }
  return 0;
}

// Draws one dialog layer for one frame into the draw list of the ImGui window that is current when
// the Painter is built. It reads window state directly. Every reaction to input goes through
// frame_.defer, via post or focus, and so runs only after the frame.
class Painter {
 public:
  // draw_ is captured at construction, so a Painter must be built inside the layer's ImGui window.
  // size_ is the font's pixel height, used both for drawing text and for every text measurement.
  Painter(DialogState& state, LayerFrame& frame, WindowHandle dialog)
      : state_(state), frame_(frame), dialog_(dialog), draw_(ImGui::GetWindowDrawList()), font_(frame.font(state.fontPixels)),
        size_(static_cast<float>(state.fontPixels)) {}

  void dialogFrame() {
    // The dialog's outer rectangle, in the root's coordinates, which are also the draw coordinates
    // here.
    const PixelRect r = frame_.rect;
    const float x0 = static_cast<float>(r.left), y0 = static_cast<float>(r.top);
    const float x1 = static_cast<float>(r.right), y1 = static_cast<float>(r.bottom);
    const uint32_t style = static_cast<uint32_t>(getWindowLong(dialog_, GWL_STYLE));
    draw_->AddRectFilled(v(x0, y0), v(x1, y1), kFace);
    draw_->AddRect(v(x0, y0), v(x1, y1), kDark);
    // The client origin's offset from the outer rectangle gives the frame's thickness and where
    // the caption band ends.
    const PixelPoint origin = clientOriginInRoot(dialog_);
    // WS_CAPTION is made of two bits (border and dialog frame), so both must be set for a caption
    // to be drawn.
    if ((style & WS_CAPTION) == WS_CAPTION) {
      // The frame is taken to be as thick on every side as on the left. For example, an outer left
      // of 100 and a client origin x of 103 give a frame of 3, and the caption band runs from y0 +
      // 3 down to the client origin's y.
      const float frameSize = static_cast<float>(origin.x - r.left);
      const float captionBottom = static_cast<float>(origin.y);
      draw_->AddRectFilled(v(x0 + frameSize, y0 + frameSize), v(x1 - frameSize, captionBottom), kCaption);
      const std::string title = frame_.text(windowText(dialog_));
      // The title is clipped 22 pixels short of the right frame so that it stops before the close
      // box.
      draw_->PushClipRect(v(x0 + frameSize, y0), v(x1 - frameSize - 22, captionBottom), true);
      // The title is centred vertically in the band between the top frame and the client's top.
      draw_->AddText(font_, size_, v(x0 + frameSize + 4, y0 + frameSize + (captionBottom - y0 - frameSize - size_) / 2),
                     kWhite, title.c_str());
      draw_->PopClipRect();
      if (style & WS_SYSMENU) {
        // The close box sits 2 pixels inside the frame and 2 pixels inside the band at top and
        // bottom. Its width is its height plus 2.
        const float bx1 = x1 - frameSize - 2, by0 = y0 + frameSize + 2, by1 = captionBottom - 2;
        const float bx0 = bx1 - (by1 - by0) - 2;
        ImGui::SetCursorScreenPos(v(bx0, by0));
        ImGui::PushID("close");
        // In a non-interactive frame no item is submitted, so the box takes no clicks. A click
        // sends WM_SYSCOMMAND SC_CLOSE after the frame. The handle is copied into d so the
        // deferred call does not depend on this Painter, which is gone by the time the call runs.
        if (frame_.interactive && ImGui::InvisibleButton("##close", v(bx1 - bx0, by1 - by0))) {
          const WindowHandle d = dialog_;
          frame_.defer([d] { sendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); });
        }
        ImGui::PopID();
        const bool hot = frame_.interactive && ImGui::IsItemHovered();
        draw_->AddRectFilled(v(bx0, by0), v(bx1, by1), hot ? IM_COL32(0xE8, 0x11, 0x23, 0xFF) : kFace);
        draw_->AddRect(v(bx0, by0), v(bx1, by1), kDark);
        // The cross is centred in the box and spans half the box's height.
        const float cx = (bx0 + bx1) / 2, cy = (by0 + by1) / 2, d = (by1 - by0) / 4;
        draw_->AddLine(v(cx - d, cy - d), v(cx + d, cy + d), hot ? kWhite : kText);
        draw_->AddLine(v(cx - d, cy + d), v(cx + d, cy - d), hot ? kWhite : kText);
      }
    }
  }

  // A dialog's (or a page's) client picture, then its controls.
  void client(WindowHandle dialog) {
    const PixelPoint origin = clientOriginInRoot(dialog);
    const PixelRect c = clientRect(dialog);
    // The dialog's own picture is stretched over its client rectangle. Controls are then drawn
    // over it in childrenOf order, so later children land on top.
    draw_->AddImage(textureOf(dialog), v(static_cast<float>(origin.x), static_cast<float>(origin.y)),
                    v(static_cast<float>(origin.x + c.width()), static_cast<float>(origin.y + c.height())));
    for (WindowHandle child : childrenOf(dialog)) {
      // Hidden children get no drawing and no ImGui items, and so no input. A child that is itself
      // a dialog recurses through control into client.
      if (getWindowLong(child, GWL_STYLE) & WS_VISIBLE) control(child);
    }
  }

 private:
  PixelPoint clientOriginInRoot(WindowHandle w) {
    // The client origin is taken to screen coordinates and back into the root's client
    // coordinates, the space this whole layer is drawn in.
    return screenToClient(rootOf(w), clientToScreen(w, {0, 0}));
  }

  // A control reacts to input only when its window is enabled and the frame takes input. Drawing
  // happens either way.
  bool enabled(WindowHandle w) { return isWindowEnabled(w) && frame_.interactive; }

  // The control's rectangle in the root's coordinates.
  ImRect rectOf(WindowHandle w) {
    // windowRect is treated as relative to the parent's client area. For example, a parent origin
    // of (10,30) and a rect of (5,5)-(80,25) give (15,35)-(90,55).
    const PixelRect wr = windowRect(w);
    const PixelPoint origin = clientOriginInRoot(parentOf(w));
    return ImRect(static_cast<float>(origin.x + wr.left), static_cast<float>(origin.y + wr.top),
                  static_cast<float>(origin.x + wr.right), static_cast<float>(origin.y + wr.bottom));
  }

  void post(WindowHandle w, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    // The deferred call sends the message rather than queuing it, but only once the frame's
    // deferred calls run, so no procedure ever runs inside ImGui.
    frame_.defer([=] { sendMessage(w, message, wParam, lParam); });
  }
  void focus(WindowHandle w) {
    // Nothing is queued when the control already has the focus.
    if (getFocus() != w) frame_.defer([w] { setFocus(w); });
  }

  void focusRect(const ImRect& r) {
    for (float x = r.Min.x + 3; x < r.Max.x - 3; x += 2) {
      draw_->AddLine(v(x, r.Min.y + 3), v(x + 1, r.Min.y + 3), kText);
      draw_->AddLine(v(x, r.Max.y - 4), v(x + 1, r.Max.y - 4), kText);
    }
  }

  void control(WindowHandle w) {
    // Class names are compared exactly, including case.
    const std::string cls = className(w);
    // The handle's value scopes the ImGui IDs, so two controls' "##edit" or "##b" items stay
    // distinct, and each keeps its ID across frames for as long as the handle lives.
    ImGui::PushID(reinterpret_cast<void*>(static_cast<uintptr_t>(w.value())));
    // ImGui's own widgets dim and ignore input for a disabled window. enabled() additionally
    // checks whether the frame is interactive.
    ImGui::BeginDisabled(!isWindowEnabled(w));
    if (cls == kDialogClass) {
      client(w);
    } else if (cls == "BUTTON") {
      button(w);
    } else if (cls == "STATIC") {
      staticText(w);
    } else if (cls == "EDIT") {
      edit(w);
    } else if (cls == "msctls_trackbar32") {
      trackbar(w);
    } else if (cls == "SCROLLBAR") {
      scrollBar(w);
    } else if (cls == "SysTabControl32") {
      tab(w);
    } else if (cls == "LISTBOX") {
      list(w);
    } else {
      // A window of the program's own shows its picture.
      const ImRect r = rectOf(w);
      draw_->AddImage(textureOf(w), r.Min, r.Max);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }

  void button(WindowHandle w) {
    const ImRect r = rectOf(w);
    const uint32_t kind = buttonKind(w);
    const std::string label = frame_.text(withoutMnemonic(windowText(w)));
    // s may be null. A check box then shows no mark, and an owner-drawn button reports no pushed
    // state.
    auto s = windowExtensionAs<ButtonState>(w);
    const bool focused = getFocus() == w;
    ImGui::SetCursorScreenPos(r.Min);
    switch (kind) {
      case BS_GROUPBOX: {
        // A group box's frame starts half a text height down, so its top line runs through the
        // caption's middle. A face-coloured patch, 6 to 10 plus the text width from the left,
        // breaks the line under the caption.
        const float textWidth = font_->CalcTextSizeA(size_, FLT_MAX, 0, label.c_str()).x;
        const float y = r.Min.y + size_ / 2;
        draw_->AddRect(v(r.Min.x, y), r.Max, kShadow);
        if (!label.empty()) {
          draw_->AddRectFilled(v(r.Min.x + 6, r.Min.y), v(r.Min.x + 10 + textWidth, r.Min.y + size_ + 1), kFace);
          draw_->AddText(font_, size_, v(r.Min.x + 8, r.Min.y), isWindowEnabled(w) ? kText : kGreyText, label.c_str());
        }
        return;
      }
      case BS_AUTOCHECKBOX:
      case BS_CHECKBOX:
      case BS_AUTORADIOBUTTON:
      case BS_RADIOBUTTON:
        // Only BST_CHECKED draws a mark; any other check value draws none.
        choiceButton(w, r, label, s && s->check == BST_CHECKED, kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON);
        if (focused) focusRect(r);
        return;
      case BS_OWNERDRAW: {
        // The program draws it (WM_DRAWITEM); the view shows that picture and tells it when the
        // button is held and clicked.
        const bool clicked = ImGui::InvisibleButton("##owner", r.GetSize());
        const bool held = ImGui::IsItemActive() && ImGui::IsItemHovered();
        if (ImGui::IsItemActivated()) focus(w);
        // Only a change in held state is sent, so the program redraws the pushed look once per
        // press or release. Held drops when the mouse leaves the button while it is still down.
        if (s && held != s->pushed) post(w, kSetPushed, held ? 1 : 0);
        if (clicked && enabled(w)) post(w, kActivate);
        draw_->AddImage(textureOf(w), r.Min, r.Max);
        return;
      }
      default: {
        // A push button shows as default when it has BS_DEFPUSHBUTTON, or when its id is the
        // dialog's non-zero default id and the focus is not on a push button. In that case the
        // focused button carries the thick frame instead.
        const bool isDefault = kind == BS_DEFPUSHBUTTON ||
                               (state_.defaultId && getWindowLong(w, GWLP_ID) == state_.defaultId && !isPushButton(getFocus()));
        if (ImGui::Button((label + "##b").c_str(), r.GetSize()) && enabled(w)) {
          focus(w);
          post(w, kActivate);
        }
        // A press alone moves the focus, as a mouse-down does, before the click completes.
        if (ImGui::IsItemActivated()) focus(w);
        if (isDefault || focused) draw_->AddRect(r.Min, r.Max, kText, 0, 0, 2.0f);
        if (focused) focusRect(r);
        return;
      }
    }
  }

  // A check box or radio button: a mark of the text's height, then the text, wrapped inside
  // the control when it has room for more than one line, the whole centred down the control.
  void choiceButton(WindowHandle w, const ImRect& r, const std::string& label, bool checked, bool radio) {
    if (ImGui::InvisibleButton("##choice", r.GetSize()) && enabled(w)) {
      focus(w);
      post(w, kActivate);
    }
    const bool held = ImGui::IsItemActive() && ImGui::IsItemHovered();
    const bool on = isWindowEnabled(w);
    // The mark is one pixel taller than the text, capped at the control's height. For example,
    // size 12 in a 10-pixel control gives 10. It is centred down the control, rounded to a whole
    // pixel.
    const float box = std::min(size_ + 1, r.GetHeight());
    const ImVec2 mark(r.Min.x + 1, r.Min.y + std::floor((r.GetHeight() - box) / 2));
    // The mark is filled with the face colour while held or disabled, and with white otherwise.
    const ImU32 fill = held || !on ? kFace : kWhite;
    const ImU32 ink = on ? kText : kGreyText;
    if (radio) {
      const ImVec2 centre(mark.x + box / 2, mark.y + box / 2);
      draw_->AddCircleFilled(centre, box / 2, fill);
      draw_->AddCircle(centre, box / 2, kDark);
      if (checked) draw_->AddCircleFilled(centre, box / 5, ink);
    } else {
      draw_->AddRectFilled(mark, v(mark.x + box, mark.y + box), fill);
      draw_->AddRect(mark, v(mark.x + box, mark.y + box), kDark);
      if (checked) {
        const ImVec2 points[] = {v(mark.x + box * 0.2f, mark.y + box * 0.5f), v(mark.x + box * 0.42f, mark.y + box * 0.72f),
                                 v(mark.x + box * 0.8f, mark.y + box * 0.25f)};
        draw_->AddPolyline(points, 3, ink, 0, 1.6f);
      }
    }
    const float left = mark.x + box + 4;
    const float width = std::max(1.0f, r.Max.x - left);
    // A wrap width of 0 means no wrapping. With size 12, a 24-pixel control wraps while a 23-pixel
    // one does not, and its single line is clipped at the control's edge.
    const float wrap = r.GetHeight() >= 2 * size_ ? width : 0;
    const ImVec2 extent = font_->CalcTextSizeA(size_, FLT_MAX, wrap, label.c_str());
    // The text block is centred vertically, but never placed above the control's top when it is
    // taller than the control.
    const float top = r.Min.y + std::max(0.0f, std::floor((r.GetHeight() - extent.y) / 2));
    draw_->PushClipRect(r.Min, r.Max, true);
    draw_->AddText(font_, size_, v(left, top), ink, label.c_str(), nullptr, wrap);
    draw_->PopClipRect();
  }

  void staticText(WindowHandle w) {
    const ImRect r = rectOf(w);
    const uint32_t style = static_cast<uint32_t>(getWindowLong(w, GWL_STYLE));
    // When the procedure differs from the static class's own, the window's painted picture is
    // shown instead of its text.
    if (getWindowLong(w, GWLP_WNDPROC) != reinterpret_cast<intptr_t>(staticControlProcedure())) {
      // A static whose procedure was replaced paints itself.
      draw_->AddImage(textureOf(w), r.Min, r.Max);
    } else {
      if (style & SS_SUNKEN) {
        draw_->AddLine(r.Min, v(r.Max.x - 1, r.Min.y), kShadow);
        draw_->AddLine(r.Min, v(r.Min.x, r.Max.y - 1), kShadow);
        draw_->AddLine(v(r.Min.x, r.Max.y - 1), v(r.Max.x - 1, r.Max.y - 1), kWhite);
        draw_->AddLine(v(r.Max.x - 1, r.Min.y), v(r.Max.x - 1, r.Max.y - 1), kWhite);
      }
      const std::string text = frame_.text(withoutMnemonic(windowText(w)));
      const ImU32 colour = isWindowEnabled(w) ? kText : kGreyText;
      draw_->PushClipRect(r.Min, r.Max, true);
      // Line by line, each placed by the alignment.
      float y = r.Min.y + ((style & SS_SUNKEN) ? 1.0f : 0.0f);
      size_t start = 0;
      // Empty text runs the loop once. A trailing newline yields a final empty line that still
      // advances y.
      while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const float width = font_->CalcTextSizeA(size_, FLT_MAX, 0, line.c_str()).x;
        float x = r.Min.x + ((style & SS_SUNKEN) ? 2.0f : 0.0f);
        // The low two style bits hold the alignment: SS_LEFT, SS_CENTER or SS_RIGHT.
        if ((style & 3) == SS_RIGHT) x = r.Max.x - width;
        if ((style & 3) == SS_CENTER) x = r.Min.x + (r.GetWidth() - width) / 2;
        // Long lines wrap inside a control with room for more than one line, between words
        // or characters of code page 932's double-byte set, as a static breaks its text; a
        // single word of letters is not broken.
        const bool breakable = line.find(' ') != std::string::npos ||
                               std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // The wrap width is the control's width less 2, and applies only to left-aligned lines.
        // For example, "Save all" wraps in a two-line-high control, while "Configuration" never
        // does, having no space and no byte of 0x80 or above.
        const float wrap = (style & 3) == SS_LEFT && breakable && r.GetHeight() >= 2 * size_ ? r.GetWidth() - 2 : 0;
        draw_->AddText(font_, size_, v(x, y), colour, line.c_str(), nullptr, wrap);
        const ImVec2 used = font_->CalcTextSizeA(size_, FLT_MAX, wrap, line.c_str());
        // Each line advances at least one text height plus a 1-pixel gap, and more when it
        // wrapped.
        y += std::max(used.y, size_) + 1;
        if (end == text.size()) break;
        start = end + 1;
      }
      draw_->PopClipRect();
    }
    if (style & SS_NOTIFY) {
      ImGui::SetCursorScreenPos(r.Min);
      // The invisible button is submitted after the text is drawn and covers the whole control. A
      // click sends kActivate without moving the focus.
      if (ImGui::InvisibleButton("##notify", r.GetSize()) && enabled(w)) post(w, kActivate);
    }
  }

  void edit(WindowHandle w) {
    const ImRect r = rectOf(w);
    const uint32_t style = static_cast<uint32_t>(getWindowLong(w, GWL_STYLE));
    auto s = windowExtensionAs<EditState>(w);
    const ImGuiID id = ImGui::GetID("##edit");
    // The text being edited lives in state_.editBuffers, keyed by handle, so it survives between
    // frames. While the field is inactive, the buffer is reloaded from the window's text each
    // frame so that changes made by the program show.
    std::string& buffer = state_.editBuffers[w.value()];
    const bool active = ImGui::GetActiveID() == id;
    if (!active) buffer = frame_.text(windowText(w));
    const bool modelFocus = getFocus() == w;
    // The focus given by the program (Tab, setFocus) puts ImGui's caret there; focus taken away
    // takes it out.
    if (modelFocus && state_.focusSeen != w && frame_.interactive) ImGui::SetKeyboardFocusHere();
    // When the program moves the focus away mid-edit, ImGui's edit is ended, so the buffer reloads
    // on the next frame.
    if (!modelFocus && active) ImGui::ClearActiveID();
    // Without edit state, the limit is 30000 bytes.
    EditCallback callback{s ? s->limit : 30000, s && s->limitInCharacters};
    if (s && s->selectionPending) {
      callback.select = true;
      callback.selectionStart = s->selectionStart;
      callback.selectionEnd = s->selectionEnd;
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
    if (style & ES_READONLY) flags |= ImGuiInputTextFlags_ReadOnly;
    ImGui::SetCursorScreenPos(r.Min);
    // ImGui edits a buffer with room; the text's length is found again after.
    std::vector<char> room(buffer.begin(), buffer.end());
    // The room is at least twice the text plus 64 bytes, and at least three bytes per unit of the
    // limit plus 4. For example, a limit of 100 gives 304 bytes, so a full field still fits as
    // UTF-8.
    room.resize(std::max<size_t>(buffer.size() * 2 + 64, static_cast<size_t>(callback.limit) * 3 + 4), 0);
    bool changed;
    // A single-line field centres its line; a multi-line one starts at the top.
    const float padding = (style & ES_MULTILINE) ? 2.0f : std::max(0.0f, (r.GetHeight() - size_) / 2 - 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v(2, padding));
    if (style & ES_MULTILINE) {
      changed = ImGui::InputTextMultiline("##edit", room.data(), room.size(), r.GetSize(), flags, editCallback, &callback);
    } else {
      ImGui::SetNextItemWidth(r.GetWidth());
      changed = ImGui::InputText("##edit", room.data(), room.size(), flags, editCallback, &callback);
    }
    ImGui::PopStyleVar();
    // A cleared select flag means the callback placed the selection. If the field was not active,
    // CallbackAlways did not run, and the request stays pending for a later frame.
    if (s && s->selectionPending && !callback.select) s->selectionPending = false;
    if (ImGui::IsItemActivated() && !modelFocus) focus(w);
    if (changed) {
      // ImGui keeps the room NUL-terminated, so assign takes the text up to the first NUL.
      buffer.assign(room.data());
      // The shared pointer keeps the converted text alive until the deferred send. The pointer in
      // lParam is valid only during that sendMessage.
      auto typed = std::make_shared<std::string>(cp932::fromUtf8(buffer));
      frame_.defer([w, typed] { sendMessage(w, kEditText, 0, reinterpret_cast<intptr_t>(typed.get())); });
    }
  }

  void trackbar(WindowHandle w) {
    const ImRect r = rectOf(w);
    auto s = windowExtensionAs<RangeState>(w);
    // Without range state, nothing is drawn and no item is submitted.
    if (!s) return;
    int value = s->position;
    // The slider is centred vertically, with its frame about one text height plus 2 tall.
    ImGui::SetCursorScreenPos(v(r.Min.x, r.Min.y + std::max(0.0f, (r.GetHeight() - size_ - 2) / 2)));
    ImGui::SetNextItemWidth(r.GetWidth());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v(1, 1));
    // The bounds are ordered so that a reversed range still works. The empty format hides the
    // value text.
    const bool moved = ImGui::SliderInt("##track", &value, std::min(s->minimum, s->maximum), std::max(s->minimum, s->maximum), "");
    ImGui::PopStyleVar();
    if (ImGui::IsItemActivated()) focus(w);
    // Each moving frame sends SB_THUMBTRACK. A release after a change sends SB_THUMBPOSITION, then
    // SB_ENDSCROLL, in that order.
    if (moved && enabled(w)) post(w, kTrack, SB_THUMBTRACK, value);
    if (ImGui::IsItemDeactivatedAfterEdit() && enabled(w)) {
      post(w, kTrack, SB_THUMBPOSITION, value);
      post(w, kTrack, SB_ENDSCROLL, 0);
    }
    if (getFocus() == w) draw_->AddRect(r.Min, r.Max, kShadow);
  }

  void scrollBar(WindowHandle w) {
    const ImRect r = rectOf(w);
    auto s = windowExtensionAs<RangeState>(w);
    if (!s) return;
    const bool vertical = getWindowLong(w, GWL_STYLE) & SBS_VERT;
    const float length = vertical ? r.GetHeight() : r.GetWidth();
    const float breadth = vertical ? r.GetWidth() : r.GetHeight();
    // Arrow boxes and the thumb are one breadth long, but the arrows shrink to half the length
    // when the bar is too short for that.
    const float arrow = std::min(breadth, length / 2);
    const float track = std::max(0.0f, length - 2 * arrow - breadth);
    const int32_t span = std::max(1, s->maximum - s->minimum);
    // For example, length 100 and breadth 16 give arrow 16 and track 100 - 32 - 16 = 52; with
    // range 0..10 and position 5, thumbAt = 16 + 52 * 5 / 10 = 42. span is at least 1, so equal
    // bounds never divide by zero.
    const float thumbAt = arrow + track * static_cast<float>(s->position - s->minimum) / span;
    auto along = [&](float a, float b) {
      return vertical ? ImRect(r.Min.x, r.Min.y + a, r.Max.x, r.Min.y + b) : ImRect(r.Min.x + a, r.Min.y, r.Min.x + b, r.Max.y);
    };
    draw_->AddRectFilled(r.Min, r.Max, IM_COL32(0xE6, 0xE6, 0xE6, 0xFF));
    const ImRect thumb = along(thumbAt, thumbAt + breadth);
    for (const ImRect& box : {along(0, arrow), along(length - arrow, length), thumb}) {
      draw_->AddRectFilled(box.Min, box.Max, IM_COL32(0xCD, 0xCD, 0xCD, 0xFF));
      draw_->AddRect(box.Min, box.Max, kShadow);
    }
    // Arrow marks.
    const ImRect a0 = along(0, arrow), a1 = along(length - arrow, length);
    const float d = breadth / 4;
    if (vertical) {
      draw_->AddTriangleFilled(v(a0.GetCenter().x, a0.GetCenter().y - d), v(a0.GetCenter().x - d, a0.GetCenter().y + d / 2),
                               v(a0.GetCenter().x + d, a0.GetCenter().y + d / 2), kDark);
      draw_->AddTriangleFilled(v(a1.GetCenter().x, a1.GetCenter().y + d), v(a1.GetCenter().x + d, a1.GetCenter().y - d / 2),
                               v(a1.GetCenter().x - d, a1.GetCenter().y - d / 2), kDark);
    }
    ImGui::SetCursorScreenPos(r.Min);
    // One invisible button covers the whole bar. Which part was hit is decided from the mouse
    // position when it is pressed.
    ImGui::InvisibleButton("##bar", r.GetSize());
    if (!enabled(w)) return;
    const float mouse = vertical ? ImGui::GetIO().MousePos.y - r.Min.y : ImGui::GetIO().MousePos.x - r.Min.x;
    auto& drag = state_.tracking;
    if (ImGui::IsItemActivated()) {
      focus(w);
      // A press on an arrow scrolls a line, a press in the gap before or after the thumb scrolls a
      // page, and a press on the thumb starts a drag.
      if (mouse < arrow) {
        post(w, kTrack, SB_LINEUP, s->position);
      } else if (mouse >= length - arrow) {
        post(w, kTrack, SB_LINEDOWN, s->position);
      } else if (mouse < thumbAt) {
        post(w, kTrack, SB_PAGEUP, s->position);
      } else if (mouse >= thumbAt + breadth) {
        post(w, kTrack, SB_PAGEDOWN, s->position);
      } else {
        // The grab offset within the thumb is kept in state_.tracking by handle. For example, a
        // press at 50 with thumbAt 42 stores 8.
        drag[w.value()] = static_cast<int32_t>(mouse - thumbAt);
      }
    }
    auto it = drag.find(w.value());
    // The thumb's start, found as the mouse position less the grab offset, is mapped back into the
    // range, rounded and clamped. For example, mouse 68, grab 8, arrow 16, track 52 and span 10
    // give (68 - 8 - 16) / 52 * 10 ≈ 8.46, so 8.
    const int32_t dragged =
        it == drag.end() || track <= 0
            ? s->position
            : std::clamp(s->minimum + static_cast<int32_t>(std::lround((mouse - it->second - arrow) / track * span)),
                         s->minimum, s->maximum);
    // While dragging, a position is sent only when it differs from the current one.
    if (it != drag.end() && ImGui::IsItemActive() && dragged != s->position) post(w, kTrack, SB_THUMBTRACK, dragged);
    // A release ends a drag with SB_THUMBPOSITION and drops its tracking entry. Every release then
    // sends SB_ENDSCROLL with the current position.
    if (ImGui::IsItemDeactivated()) {
      if (it != drag.end()) {
        post(w, kTrack, SB_THUMBPOSITION, dragged);
        drag.erase(it);
      }
      post(w, kTrack, SB_ENDSCROLL, s->position);
    }
  }

  void tab(WindowHandle w) {
    const ImRect r = rectOf(w);
    auto s = windowExtensionAs<TabState>(w);
    if (!s) return;
    // The tab strip is the text height plus 8. The body's frame starts below it.
    const float height = size_ + 8;
    draw_->AddRect(v(r.Min.x, r.Min.y + height), r.Max, kShadow);
    float x = r.Min.x + 2;
    for (size_t i = 0; i < s->items.size(); ++i) {
      const std::string label = frame_.text(withoutMnemonic(s->items[i]));
      const float width = font_->CalcTextSizeA(size_, FLT_MAX, 0, label.c_str()).x + 12;
      const bool selected = static_cast<int32_t>(i) == s->selected;
      // The selected tab rises 2 pixels higher and reaches 1 pixel down over the body's top line,
      // so it appears joined to the body.
      const ImRect t(x, r.Min.y + (selected ? 0 : 2), x + width, r.Min.y + height + (selected ? 1 : 0));
      draw_->AddRectFilled(t.Min, t.Max, selected ? kWhite : kFace);
      draw_->AddRect(t.Min, v(t.Max.x, t.Max.y - (selected ? 1 : 0)), kShadow);
      draw_->AddText(font_, size_, v(t.Min.x + 6, t.Min.y + (t.GetHeight() - size_) / 2), kText, label.c_str());
      ImGui::SetCursorScreenPos(t.Min);
      // Each tab gets its own ID scope by index, so identical labels do not collide.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::InvisibleButton("##tab", t.GetSize()) && enabled(w)) {
        focus(w);
        post(w, kSelectTab, i);
      }
      ImGui::PopID();
      if (selected && getFocus() == w) focusRect(t);
      x += width;
    }
  }

  // A white, framed column of the items, scrolled inside its rectangle, the selected one
  // highlighted.
  void list(WindowHandle w) {
    const ImRect r = rectOf(w);
    auto s = windowExtensionAs<ListState>(w);
    if (!s) return;
    draw_->AddRectFilled(r.Min, r.Max, kWhite);
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Header, kSelection);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(0xE5, 0xF3, 0xFF, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, kSelection);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, v(2, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v(0, 0));
    // In a non-interactive frame the child takes no input. The child scrolls its items within the
    // control's rectangle.
    if (ImGui::BeginChild("##list", r.GetSize(), true, frame_.interactive ? 0 : ImGuiWindowFlags_NoInputs)) {
      // The focus outline is drawn on the child's draw list, so it is clipped and scrolled
      // together with the items.
      ImDrawList* own = ImGui::GetWindowDrawList();
      for (size_t i = 0; i < s->items.size(); ++i) {
        const bool selected = static_cast<int32_t>(i) == s->selected;
        const std::string label = frame_.text(s->items[i]);
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_Text, selected ? kWhite : kText);
        const bool clicked = ImGui::Selectable((label + "##item").c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick,
                                               v(0, size_ + 2));
        ImGui::PopStyleColor();
        if (clicked && enabled(w)) {
          focus(w);
          // A second click on the item within the double-click time opens it; the time is the
          // clock's, as the frames do not keep real time.
          const int32_t index = static_cast<int32_t>(i);
          // The double-click decision is made when the deferred call runs, using the clock's time
          // at that point.
          frame_.defer([w, s, index] {
            const uint32_t now = timeGetTime();
            // For example, clicks on item 3 at 1000 and 1400 ms count as a double click. lastClick
            // then resets to -1, so a third click at 1700 starts a new pair.
            const bool twice = s->lastClick == index && now - s->lastClickTime <= kDoubleClickMs;
            s->lastClick = twice ? -1 : index;
            s->lastClickTime = now;
            sendMessage(w, kChooseItem, static_cast<uintptr_t>(index), twice ? 1 : 0);
          });
        }
        // scrollToSelection is a one-shot request, cleared once the selected item has been
        // scrolled into view.
        if (selected && s->scrollToSelection) {
          ImGui::SetScrollHereY();
          s->scrollToSelection = false;
        }
        if (selected && getFocus() == w) {
          const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
          own->AddRect(a, b, kText);
        }
        ImGui::PopID();
      }
    }
    // EndChild is called whatever BeginChild returned, as ImGui requires. The pops match the 2
    // style variables and 4 colours pushed above.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    // The outer frame is drawn on the layer's list after the child, so it sits over the child's
    // edge.
    draw_->AddRect(r.Min, r.Max, kShadow);
  }

  DialogState& state_;
  LayerFrame& frame_;
  // The top dialog of this layer; only dialogFrame uses it.
  const WindowHandle dialog_;
  ImDrawList* draw_;
  ImFont* font_;
  const float size_;
};

}  // namespace

void DialogState::buildLayer(LayerFrame& frame) {
  const WindowHandle dialog = frame.window;
  ImFont* font = frame.font(fontPixels);
  // The font is pushed so that ImGui's own widgets use the same font as the hand-drawn text. It is
  // skipped when the frame has no font at that size.
  if (font) ImGui::PushFont(font);
  Painter painter(*this, frame, dialog);
  // The frame and caption come first, then the client picture and the controls over them.
  painter.dialogFrame();
  painter.client(dialog);
  // Recorded after every control is built and before the deferred calls run, so that on the next
  // frame edit can tell when the focus has newly arrived.
  focusSeen = getFocus();
  if (font) ImGui::PopFont();
}

}  // namespace platform::dialog_detail
