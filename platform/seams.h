// Every hook of the platform, one rule for all: installX(what) puts X in place for the whole
// process and returns (or the caller keeps) what was there before. The tests' backends of
// platform/testing install through them; scoped_test_platform.h installs the whole test set.
//
//   installWindowBackend       window/window_backend.h  the window system (null: headless)
//   headless::installBackend   window/headless.h        the headless window system, unless it is in use
//   headless::installDesktop   window/headless.h        the headless desktop and work area
//   installBeforeWaitHook      window/window_backend.h  what a thread draws before it waits
//   installMenuResponder       window/menu.h            who answers popup menus
//   installDialogResponder     dialog/dialog.h          who answers dialogs
//   installMessageBoxPresenter msgbox/message_box.h     who answers message boxes
//   installDisplayFactory      display/display_modes.h  the display the modes are set on
//   installWindowMessagePoster media/window_messages.h  where the movie graph posts its notices
//   AudioMixer::installCapture media/audio_mixer.h      the mix pulled by a capture, not a device
//   installTestClock           time/clock.h             a clock that moves only when told
//   installSystemInfo          sysinfo/system_info.h    the machine's processor, memory and disks
//   installRegistryWriteHook   registry/registry.h      what runs between a registry write and its rename
//   installDriveTable          files/drive_table.h      the drive letters and the file systems under them
//   installHostCallCounting    files/host_calls.h       counting the file service's host calls
//   installStampClockAhead     files/host_calls.h       the clock that time stamps settle against
//   installUnwatchedFolders    files/folder_index.h     folder indexes checked by stamp, not watched
#pragma once

#include "platform/display/display_modes.h"
#include "platform/dialog/dialog.h"
#include "platform/files/drive_table.h"
#include "platform/files/folder_index.h"
#include "platform/files/host_calls.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/window_messages.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/system_info.h"
#include "platform/time/clock.h"
#include "platform/window/headless.h"
#include "platform/window/menu.h"
#include "platform/window/window_backend.h"
