// The numbers of the window layer: messages, virtual keys, styles and the codes carried in
// message parameters, as the programs pass and unpack them.
#pragma once

#include <cstdint>

namespace platform {

// Messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_DROPFILES = 0x0233;
constexpr uint32_t WM_USER = 0x0400;
// Registered messages (registerWindowMessage) take numbers from here on.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// System commands (wParam of WM_SYSCOMMAND).
constexpr uintptr_t SC_SIZE = 0xF000;
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_MAXIMIZE = 0xF030;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t SC_RESTORE = 0xF120;

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;

// Class styles.
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t CS_BYTEALIGNCLIENT = 0x1000;

// Show commands.
constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_NORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWNOACTIVATE = 4;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_SHOWNA = 8;
constexpr int32_t SW_RESTORE = 9;

// Window placement (setWindowPos).
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// Window fields (getWindowLong / setWindowLong).
constexpr int32_t GWLP_WNDPROC = -4;
constexpr int32_t GWLP_ID = -12;
constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;
constexpr int32_t GWLP_USERDATA = -21;
// The dialog's fields: the result of its procedure's last message, and a value of its own.
constexpr int32_t DWLP_MSGRESULT = 0;
constexpr int32_t DWLP_USER = 16;

// Virtual keys.
constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_MBUTTON = 0x04;
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_APPS = 0x5D;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F4 = 0x73;
constexpr uint32_t VK_F10 = 0x79;
constexpr uint32_t VK_F12 = 0x7B;
// '0' to '9' and 'A' to 'Z' are their ASCII codes.

// Mouse-key flags in wParam of the mouse messages.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;
// One notch of the wheel.
constexpr int32_t WHEEL_DELTA = 120;

// Commands of dialogs and message boxes.
constexpr int32_t IDC_OK = 1;
constexpr int32_t IDC_CANCEL = 2;
constexpr int32_t IDC_CLOSE = 8;

// Buttons.
constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_CHECKBOX = 0x2;
constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
constexpr uint32_t BS_RADIOBUTTON = 0x4;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
constexpr uint32_t BS_OWNERDRAW = 0xB;
constexpr uint32_t BS_TYPEMASK = 0xF;
constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint32_t BM_GETSTATE = 0x00F2;
constexpr uint32_t BM_SETSTATE = 0x00F3;
constexpr uint32_t BM_SETSTYLE = 0x00F4;
constexpr uint32_t BM_CLICK = 0x00F5;
constexpr uintptr_t BST_UNCHECKED = 0;
constexpr uintptr_t BST_CHECKED = 1;
constexpr uintptr_t BST_PUSHED = 4;
constexpr uintptr_t BST_FOCUS = 8;
constexpr uint32_t BN_CLICKED = 0;

// Edits.
constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_WANTRETURN = 0x1000;
constexpr uint32_t EM_GETSEL = 0x00B0;
constexpr uint32_t EM_SETSEL = 0x00B1;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t EN_MAXTEXT = 0x0501;

// Statics.
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_RIGHT = 0x0002;
constexpr uint32_t SS_NOTIFY = 0x0100;
constexpr uint32_t SS_SUNKEN = 0x1000;
constexpr uint32_t STN_CLICKED = 0;

// Scroll bars and the scroll requests of WM_HSCROLL and WM_VSCROLL (the low word of wParam; the
// high word carries the thumb position).
constexpr uint32_t SBS_HORZ = 0x0000;
constexpr uint32_t SBS_VERT = 0x0001;
constexpr uint32_t SBM_SETPOS = 0x00E0;
constexpr uint32_t SBM_GETPOS = 0x00E1;
constexpr uint32_t SBM_SETRANGE = 0x00E2;
constexpr uint32_t SBM_GETRANGE = 0x00E3;
constexpr uint32_t SBM_SETRANGEREDRAW = 0x00E6;
constexpr uint32_t SB_LINEUP = 0;
constexpr uint32_t SB_LINEDOWN = 1;
constexpr uint32_t SB_PAGEUP = 2;
constexpr uint32_t SB_PAGEDOWN = 3;
constexpr uint32_t SB_THUMBPOSITION = 4;
constexpr uint32_t SB_THUMBTRACK = 5;
constexpr uint32_t SB_TOP = 6;
constexpr uint32_t SB_BOTTOM = 7;
constexpr uint32_t SB_ENDSCROLL = 8;

// Trackbars: they report to their parent with WM_HSCROLL (vertical ones WM_VSCROLL), lParam the
// trackbar's handle, and the same request codes as the scroll bars.
constexpr uint32_t TBS_VERT = 0x0002;
constexpr uint32_t TBM_GETPOS = WM_USER;
constexpr uint32_t TBM_GETRANGEMIN = WM_USER + 1;
constexpr uint32_t TBM_GETRANGEMAX = WM_USER + 2;
constexpr uint32_t TBM_SETPOS = WM_USER + 5;
constexpr uint32_t TBM_SETRANGE = WM_USER + 6;
constexpr uint32_t TBM_SETRANGEMIN = WM_USER + 7;
constexpr uint32_t TBM_SETRANGEMAX = WM_USER + 8;
constexpr uint32_t TBM_SETPAGESIZE = WM_USER + 21;
constexpr uint32_t TBM_SETLINESIZE = WM_USER + 23;

// Tab controls: TCM_INSERTITEM takes the index in wParam and a TabItem in lParam; the selection
// change arrives as WM_NOTIFY with a NotifyHeader of code TCN_SELCHANGE.
constexpr uint32_t TCM_GETITEMCOUNT = 0x1304;
constexpr uint32_t TCM_INSERTITEM = 0x1307;
constexpr uint32_t TCM_DELETEALLITEMS = 0x1309;
constexpr uint32_t TCM_GETCURSEL = 0x130B;
constexpr uint32_t TCM_SETCURSEL = 0x130C;
constexpr int32_t TCN_SELCHANGE = -551;
constexpr int32_t TCN_SELCHANGING = -552;

// List boxes: a column of texts with one selected (or none, -1). LB_GETTEXT takes the index in
// wParam and a std::string* in lParam. With LBS_NOTIFY the parent hears of a selection the user
// made (LBN_SELCHANGE) and of a double click on an item (LBN_DBLCLK).
constexpr uint32_t LBS_NOTIFY = 0x0001;
constexpr uint32_t LB_ADDSTRING = 0x0180;
constexpr uint32_t LB_RESETCONTENT = 0x0184;
constexpr uint32_t LB_SETCURSEL = 0x0186;
constexpr uint32_t LB_GETCURSEL = 0x0188;
constexpr uint32_t LB_GETTEXT = 0x0189;
constexpr uint32_t LB_GETCOUNT = 0x018B;
constexpr intptr_t LB_ERR = -1;
constexpr uint32_t LBN_SELCHANGE = 1;
constexpr uint32_t LBN_DBLCLK = 2;

// Dialogs.
constexpr uint32_t DM_GETDEFID = WM_USER;
constexpr uint32_t DM_SETDEFID = WM_USER + 1;
constexpr uintptr_t DC_HASDEFID = 0x534B;
constexpr uint32_t DS_SETFONT = 0x0040;
constexpr uint32_t DS_MODALFRAME = 0x0080;
constexpr uint32_t DS_CENTER = 0x0800;

// Owner-drawn controls (DrawItem).
constexpr uint32_t ODT_BUTTON = 4;
constexpr uint32_t ODA_DRAWENTIRE = 0x0001;
constexpr uint32_t ODA_SELECT = 0x0002;
constexpr uint32_t ODA_FOCUS = 0x0004;
constexpr uint32_t ODS_SELECTED = 0x0001;
constexpr uint32_t ODS_GRAYED = 0x0002;
constexpr uint32_t ODS_DISABLED = 0x0004;
constexpr uint32_t ODS_FOCUS = 0x0010;

// Menus.
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_SEPARATOR = 0x0800;
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
constexpr uint32_t TPM_RETURNCMD = 0x0100;

// Cursors.
constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_HAND = 32649;
// The hit-test code of WM_SETCURSOR's low word for the client area.
constexpr uint32_t HTCLIENT = 1;

// System metrics.
constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr int32_t SM_CYCAPTION = 4;
constexpr int32_t SM_CXDLGFRAME = 7;
constexpr int32_t SM_CYDLGFRAME = 8;

// Placement before other windows (setWindowPos's insertAfter).
enum class ZOrder { kTop, kBottom, kTopmost, kNotTopmost, kAfter };

// Packing of two 16-bit values into a parameter, as the messages carry positions and codes.
constexpr intptr_t makeLParam(int32_t low, int32_t high) {
  return static_cast<intptr_t>(static_cast<uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
constexpr uintptr_t makeWParam(int32_t low, int32_t high) {
  return static_cast<uintptr_t>(static_cast<uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
constexpr uint32_t loWord(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
constexpr uint32_t hiWord(uint64_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }
// The signed coordinates of a mouse position.
constexpr int32_t xOfLParam(intptr_t l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int32_t yOfLParam(intptr_t l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

}  // namespace platform
