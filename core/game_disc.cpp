// The data disc: the DISC tag names the disc the following scenes need, and the request makes
// sure it is there by opening its marker file, "<Name>_<disc>.INI", which the file layer looks
// for in the game folder, its archives and the archives of the data path on every optical
// drive; it asks for the disc until the marker opens or the user gives up.
#include <string>

#include "core/game.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/on_exit.h"
#include "scenario/tag_table.h"

namespace {

// "「%s」の「%s」をいれてください。" with the game's title and the disc's name.
constexpr char kInsertDisc[] =
    "\x81u%s\x81v\x82\xcc\x81u%s\x81v\x82\xf0\x82\xa2\x82\xea\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81"
    "B";
// "Discを入れ替えてください"
constexpr char kChangeDisc[] = "Disc\x82\xf0\x93\xfc\x82\xea\x91\xd6\x82\xa6\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

}  // namespace

// DISC asks for the disc named by "name" and then keeps the name.
void Game::onDiscTag(const KTString& tagText) {
  KTString disc;
  getTagAttribute(tagText, "name", disc, nullptr);
  if (disc.isEmpty()) return;  // the disc asked for before stays
  requestDisc(&disc);
  discName_ = disc;  // only once the disc is there: a cancel ends the game first
}

// Null: the disc the current state needs. Asks until the disc's marker file opens, and ends
// the game through exitException when the user cancels.
int32_t Game::requestDisc(const KTString* name) {
  const KTString disc = name ? *name : discName_;
  if (disc.isEmpty()) return 0;
  KTString marker;
  marker.format("%s_%s.INI", profile_.name.text(), disc.text());

  // The file layer asks nothing of its own while the question is ours.
  const bool quieted = skipFileOpenErrors.exchange(1) == 0;
  OnExit restore([&] {
    if (quieted) skipFileOpenErrors = 0;
  });
  KTFile file;
  while (!file.open(marker, 0)) {
    KTString text;
    text.format(kInsertDisc, profile_.title.text(), disc.text());
    const KTString caption(kChangeDisc, -1);
    const uint32_t style = platform::MB_RETRYCANCEL | platform::MB_TOPMOST;
    const int32_t answer = owner ? owner.load()->messageBox(text, caption, style)
                                 : platform::messageBox(nullptr, std::string(text.view()), std::string(caption.view()), style);
    // Only Retry asks again: Cancel, or a box that could not be shown, ends the game.
    if (answer != platform::IDRETRY) {
      exitEvent.set();
      throw exitException(0);
    }
  }
  file.close();
  return 0;
}
