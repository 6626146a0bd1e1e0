// The game's side of the save data: its state in the slot files and in "save.dat", the reset
// before a slot is loaded, the default comment, and the SAVE and LOAD tags.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game.h"
#include "core/save/save_data.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "media/game_sound.h"
#include "platform/text/cp932.h"
#include "scenario/tag_table.h"

namespace {

// The page mark of the backlog: two carriage returns end a page.
constexpr std::string_view kPageMark = "\r\r";

// セーブデータが壊れています。
constexpr char kSlotDamaged[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
    "\x42";
// セーブデータがありません。
constexpr char kSlotMissing[] =
    "\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// このセーブデータは新しい版で書かれたため読み込めません。
constexpr char kSlotTooNew[] =
    "\x82\xb1\x82\xcc\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e\x82\xcd\x90\x56\x82\xb5\x82\xa2\x94\xc5\x82"
    "\xc5\x8f\x91\x82\xa9\x82\xea\x82\xbd\x82\xbd\x82\xdf\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1"
    "\x81\x42";
// スロット番号 %d は使えません。
constexpr char kSlotRefused[] =
    "\x83\x58\x83\x8d\x83\x62\x83\x67\x94\xd4\x8d\x86\x20%d\x20\x82\xcd\x8e\x67\x82\xa6\x82\xdc\x82\xb9\x82\xf1\x81"
    "\x42";

uint32_t readCount16(KTFile& file, uint32_t minBytes) {
  uint8_t half[2];
  if (file.read(2, half) != 2) throwDamagedData();
  const uint32_t count = half[0] | (half[1] << 8);
  if (count > file.bytesLeft() / minBytes) throwDamagedData();
  return count;
}

void writeCount16(KTFile& file, uint32_t count) {
  const uint8_t half[2] = {uint8_t(count), uint8_t(count >> 8)};
  if (file.write(half, 2) != 2) throwWriteFailed();
}

using VariablePairs = std::vector<std::pair<KTString, KTString>>;

VariablePairs readVariablePairs(KTFile& file, uint32_t count) {
  VariablePairs pairs;
  pairs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    KTString name, value;
    readString(file, name);
    readString(file, value);
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

void writeVariables(KTFile& file, KTList<ScriptVariable>& list, uint32_t limit) {
  uint32_t written = 0;
  for (auto* node = list.head(); node && written < limit; node = node->next, ++written) {
    ScriptVariable::write(file, *node->object);
  }
}

// The cleaning of the default comment: a carriage return ends it, a tag goes ("<" alone when
// it has no ">"). Neither "<", ">" nor a carriage return is ever a trail byte.
void stripTagsAndCut(KTString& text) {
  std::string out(text.view());
  size_t at = 0;
  while ((at = out.find_first_of("<\r", at)) != std::string::npos) {
    if (out[at] == '\r') {
      out.resize(at);
      break;
    }
    const size_t close = out.find('>', at);
    out.erase(at, close == std::string::npos ? 1 : close - at + 1);
  }
  text.assign(out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace

// A box over the owner window (standard error without one).
void Game::tell(const KTString& text) {
  if (EngineOwner* window = owner) {
    window->messageBox(text, KTString(), platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_TOPMOST);
  } else {
    std::fprintf(stderr, "player: %s\n", platform::cp932::toUtf8(text.view()).c_str());
  }
}

// ---- saving

// Writes the slot (thumbnail, comment, state; null comment: the default one), then "save.dat".
// The slot's files are replaced only when all three were written; false when any file was not
// written, and the last-slot numbers then move only if the slot was. A slot number that is none
// is refused in a box; a write failure is left to the caller to tell, in one box (the choice
// wait, the SAVE tag and the save screen each do).
bool Game::saveSlot(int32_t slot, const KTString* comment) {
  if (!SaveData::isValidSlot(slot)) {
    KTString text;
    text.format(kSlotRefused, slot);
    tell(text);
    return false;
  }
  KTString commentText;
  if (comment) {
    commentText = *comment;
  } else {
    buildSaveComment(commentText);
  }

  bool written = false;
  if (CompositorControl* screen = links_.compositor) {
    written = saveData_.writeSlot(
        slot, commentText, [screen](KTFile& file) { return screen->writeThumbnail(10, file); },
        [this](KTFile& file) {
          KTScopedLock guard(scriptHolder_.criticalSection());
          writeState(file);
        });
  } else {
    reportNotSupported("the screen");
  }
  const bool global = saveSystemData();
  return written && global;
}

void Game::writeState(KTFile& file) {
  writeInt32(file, SaveData::kSlotVersion);
  scriptHolder_.script().save(file);
  // Only five records exist, whatever was counted; positioned items have none, and while one is
  // registered no records are kept: the load runs the CHOICE tags again.
  const uint32_t records = std::min<uint32_t>(choices_.savedChoiceCount(), static_cast<uint32_t>(choices_.choiceItems.size()));
  writeInt32(file, static_cast<int32_t>(records));
  for (uint32_t i = 0; i < records; ++i) choices_.choiceItems[i].write(file);
  writeInt32(file, variables_.localVariables().count());
  writeVariables(file, variables_.localVariables(), std::numeric_limits<uint32_t>::max());
  stage_.writeLayers(file, SaveData::kSlotVersion);
  writeString(profile_.fontFace, file);
  if (MessageWindowControl* window = links_.mainWindow) {
    window->saveBlock(file, SaveData::kSlotVersion);
  } else {
    reportNotSupported("the message window");
  }
  if (SoundControl* sound = links_.sound) {
    sound->save(SaveData::kSlotVersion, file);
  } else {
    reportNotSupported("the sound");
  }
  writeString(discName_, file);
  writeInt32(file, messageBox_.currentBox);
  writeInt32(file, autoMode);
  for (int i = 0; i < 3; ++i) writeInt32(file, 0);
}

bool Game::saveSystemData() {
  return saveData_.writeSystemFile([this](KTFile& file) {
    KTScopedLock guard(scriptHolder_.criticalSection());
    writeSystemData(file);
  });
}

void Game::writeSystemData(KTFile& file) {
  writeInt32(file, SaveData::kSystemDataVersion);
  const uint32_t globals = saveData_.globalsKept(static_cast<uint32_t>(variables_.globalVariables().count()));
  writeCount16(file, globals);
  writeVariables(file, variables_.globalVariables(), globals);

  ScriptFile& script = scriptHolder_.script();
  if (!script.name().isEmpty()) variables_.readFlagRegistry()[script.name()] = script.readFlags();
  writeInt32(file, static_cast<int32_t>(variables_.readFlagRegistry().size()));
  for (const auto& [name, flags] : variables_.readFlagRegistry()) {
    writeString(name, file);
    writeFlags(flags, file);
  }
  writeInt32(file, saveData_.lastSavedSlot());
  writeInt32(file, saveData_.lastUserSlot());
  writeInt32(file, static_cast<int32_t>(variables_.seenGraphics().size()));
  for (const KTString& name : variables_.seenGraphics()) writeString(name, file);

  SoundSettings sound;
  if (links_.sound) sound = links_.sound->settings();
  for (int32_t v : {1, sound.bgmOff, sound.seOff, sound.voiceOff, sound.bgmVolume, sound.voiceVolume, sound.seVolume}) {
    writeInt32(file, v);
  }
  writeInt32(file, static_cast<int32_t>(profile_.voiceClasses.size()));
  for (const VoiceClass& c : profile_.voiceClasses) writeInt32(file, c.value);
}

// ---- the default comment

// The default comment: the pending choice's text, else the last page of the backlog without
// tags, up to its first line end.
void Game::buildSaveComment(KTString& out) {
  out.clear();
  if (choices_.choicePending == 1) {
    out = choices_.choiceItems[0].text;
    return;
  }
  MessageWindowControl* window = links_.mainWindow;
  if (!window) return;
  const BacklogSource& backlog = window->backlog();
  // The entries of the last page, newest first, joined oldest first.
  std::vector<std::string_view> page;
  size_t length = 0;
  for (int32_t i = backlog.backlogSize() - 1; i >= 0; --i) {
    const std::string_view entry = backlog.backlogText(i);
    if (length != 0 && entry.find(kPageMark) != std::string_view::npos) break;
    page.push_back(entry);
    length += entry.size();
  }
  std::string text;
  text.reserve(length);
  for (auto it = page.rbegin(); it != page.rend(); ++it) text.append(*it);
  out.assign(text.data(), static_cast<int32_t>(text.size()));
  stripTagsAndCut(out);
}

// ---- loading

// A slot file as read, before any of it changes the game; its texts may lie in the image it
// was read from.
struct Game::SavedSlot {
  uint32_t version = 0;
  KTString scriptName;
  uint32_t scriptIndex = 0;  // as stored: one past the current token
  std::array<ChoiceItem, 5> records;
  std::array<bool, 5> held{};  // a record whose marker is not 1 holds nothing
  uint32_t kept = 0;
  VariablePairs locals;
  BackgroundLayer background;
  std::array<BustupLayer, 5> bustups;
  std::array<PictureLayer, 5> pictures;
  int32_t pictureCount = 5;
  KTString fontFace;
  MessageWindow::SavedWindow window;
  SavedSoundBlock sound;
  KTString disc;
  int32_t box = 0;
  int32_t automatic = 0;
};

bool Game::checkSlot(int32_t slot) {
  SavedSlot saved;
  std::vector<uint8_t> image;
  return readCheckedSlot(slot, saved, image);
}

// Reads the slot's state file whole into image and parses it into saved, whose texts may lie
// in image (refused slot numbers, missing, damaged or newer files are said in a box); false when
// it cannot be taken. loadSlot reads into the save data's slot image; checkSlot, which the
// window's thread calls for a slot the screen gave, into an image of its own.
bool Game::readCheckedSlot(int32_t slot, SavedSlot& saved, std::vector<uint8_t>& image) {
  if (!SaveData::isValidSlot(slot)) {
    KTString text;
    text.format(kSlotRefused, slot);
    tell(text);
    return false;
  }
  const char* problem = nullptr;
  if (!SaveData::readSlotFile(slot, image)) {
    problem = kSlotMissing;
  } else {
    KTFile file;
    file.openImage(image.data(), static_cast<uint32_t>(image.size()));
    try {
      if (parseState(file, saved) > static_cast<uint32_t>(SaveData::kSlotVersion)) problem = kSlotTooNew;
    } catch (const KTErrorException&) {
      problem = kSlotDamaged;
    }
  }
  if (problem) tell(KTString(problem, -1));
  return problem == nullptr;
}

// Checks the slot file whole, then empties the running game and restores the slot. A slot
// that is refused, missing, damaged or newer than this player leaves the game as it was, says so
// in a box and gives false.
bool Game::loadSlot(int32_t slot) {
  // Read whole and checked first: a slot that cannot be taken leaves the game as it was.
  SavedSlot saved;
  if (!readCheckedSlot(slot, saved, saveData_.slotImage())) return false;

  CompositorControl* screen = links_.compositor;
  MessageWindowControl* window = links_.mainWindow;
  if (screen) screen->invalidate(KTRect(0, 0, 800, 600), false);
  if (window) window->hide(true);
  ScriptFile& script = scriptHolder_.script();
  if (!script.name().isEmpty()) variables_.readFlagRegistry()[script.name()] = script.readFlags();

  removeItems(false);
  if (links_.widgets) links_.widgets->clearMembers();
  choices_.choiceCount = 0;
  for (ChoiceItem& item : choices_.choiceItems) item.clear();
  if (links_.sound) links_.sound->resetVoiceEnd();
  soundFlags_.voicePlaying = false;
  if (links_.widgets) links_.widgets->cancelTimer();
  if (screen) screen->clearTimerCallback(0);
  autoMode = 0;
  if (links_.debug) links_.debug->reset();
  if (links_.sound) links_.sound->clear();
  variables_.localVariables().clear();
  choices_.choicePending = 0;
  resetTextWindows();

  applyState(std::move(saved));

  if (links_.widgets) links_.widgets->setWheelTargets(-1, -1);
  if (auto entry = variables_.readFlagRegistry().find(script.name()); entry != variables_.readFlagRegistry().end()) {
    assignFlags(script.readFlags(), entry->second);
  }
  if (links_.debug) {
    for (auto* node = variables_.globalVariables().head(); node; node = node->next) {
      links_.debug->setReg(node->object->nameText(), node->object->valueText(), 1);
    }
  }
  menuDisableMask_ = 0;
  return true;
}

// Reads a slot file without changing the game; a file found readable never fails readState
// for damage.
SaveData::SlotFileCheck Game::checkState(KTFile& file) {
  SavedSlot saved;
  try {
    return parseState(file, saved) > static_cast<uint32_t>(SaveData::kSlotVersion) ? SaveData::SlotFileCheck::TooNew
                                                                         : SaveData::SlotFileCheck::Readable;
  } catch (const KTErrorException&) {
    return SaveData::SlotFileCheck::Damaged;
  }
}

// A damaged file raises KTErrorException; a slot file newer than this player is not read
// beyond its version.
void Game::readState(KTFile& file) {
  // Read whole before anything changes: a damaged file leaves the game as it was.
  SavedSlot saved;
  if (parseState(file, saved) > static_cast<uint32_t>(SaveData::kSlotVersion)) return;
  applyState(std::move(saved));
}

// Reads the whole slot file into saved, KTErrorException on damage, and gives its version; of
// a version above the player's nothing further is read.
uint32_t Game::parseState(KTFile& file, SavedSlot& saved) {
  const auto version = static_cast<uint32_t>(readInt32(file));
  saved.version = version;
  if (version > static_cast<uint32_t>(SaveData::kSlotVersion)) return version;
  const auto v = static_cast<int32_t>(version);

  readString(file, saved.scriptName);
  saved.scriptIndex = static_cast<uint32_t>(readInt32(file));

  // At most five records are kept; further ones are read past. Every record takes at least its
  // marker (current form) or three text counts (old form).
  const bool currentForm = version >= 5;
  const uint32_t count = SaveData::readCount(file, currentForm ? 4 : 12);
  for (uint32_t i = 0; i < count; ++i) {
    ChoiceItem record;
    bool read = true;
    if (currentForm) {
      read = ChoiceItem::read(file, record);
    } else {
      ChoiceItem::readOld(v, file, record);
    }
    if (i < saved.records.size()) {
      saved.records[i] = std::move(record);
      saved.held[i] = read;
    }
  }
  saved.kept = std::min<uint32_t>(count, static_cast<uint32_t>(saved.records.size()));
  saved.locals = readVariablePairs(file, SaveData::readCount(file, 8));

  saved.pictureCount = version <= 2 ? 3 : 5;
  saved.background.load(file, v);
  for (BustupLayer& layer : saved.bustups) layer.load(file, v);
  for (int32_t i = 0; i < saved.pictureCount; ++i) saved.pictures[i].load(file, v);

  readString(file, saved.fontFace);
  saved.window = MessageWindow::readBlock(file, v);
  saved.sound = GameSound::readBlock(file, v);
  if (version >= 7) readString(file, saved.disc);
  if (version >= 8) {
    saved.box = readInt32(file);
    saved.automatic = readInt32(file);
    for (int i = 0; i < 3; ++i) readInt32(file);
  }
  return version;
}

// Puts a slot file read whole into the game.
void Game::applyState(SavedSlot&& saved) {
  const uint32_t version = saved.version;
  ScriptFile& script = scriptHolder_.script();
  script.restore(saved.scriptName, saved.scriptIndex);
  if (links_.debug) links_.debug->setTitle(script.name());

  choices_.choiceCount = saved.kept;
  choices_.choiceItems = saved.records;
  variables_.localVariables().clear();
  for (auto& [name, value] : saved.locals) {
    auto variable = std::make_unique<ScriptVariable>(name);
    variable->setValue(value);
    if (links_.debug) links_.debug->setReg(name, value, 0);
    if (variables_.localVariables().add(variable.get(), true)) variable.release();
  }

  stage_.restoreLayers(saved.background, saved.bustups, saved.pictures, saved.pictureCount);

  profile_.fontFace = std::move(saved.fontFace);
  MessageWindowControl* window = links_.mainWindow;
  if (!window) {
    reportNotSupported("the message window");
    return;
  }
  window->applyBlock(std::move(saved.window));
  SoundControl* sound = links_.sound;
  if (!sound) {
    reportNotSupported("the sound");
    return;
  }
  sound->applyBlock(saved.sound);

  // Version 5 registers every record again as a text choice; later versions only text choices.
  // A record that held nothing stays cleared and is dropped.
  choices_.choiceCount = 0;
  for (uint32_t i = 0; i < saved.kept; ++i) {
    const ChoiceItem& r = saved.records[i];
    if (!saved.held[i] || (version >= 6 && r.kind != ChoiceItem::kTextChoice)) continue;
    addChoice(r.href, r.text, KTString(), KTString(r.disabled != 0 ? "TRUE" : "", -1), r.clickSound, r.hoverSound);
  }

  if (version >= 7) discName_ = std::move(saved.disc);
  if (version >= 8) {
    messageBox_.currentBox = saved.box;
    autoMode = saved.automatic;
  }

  if (choices_.choiceCount != 0) {
    if (version >= 3) window->clearSkipNextBacklogPush();
    const uint32_t position = script.currentIndex();
    const auto& tokens = script.tokens();
    scriptHolder_.currentTokenText() = position < tokens.size() ? tokens[position].text : KTString();
    if (position + 1 == tokens.size()) script.setCurrentIndex(static_cast<uint32_t>(tokens.size()));
  }
  if (version >= 3) syncScriptToBacklog(window->backlog(), scriptHolder_);
}

// "save.dat" as start-up reads it (when it exists) and as every save and the shutdown write it
// (saveSystemData: false when it was not written).
void Game::loadSystemData() {
  KTFile file;
  if (SaveData::openSystemFile(file)) readSystemData(file);
}

// Damage ends the read quietly with what was read kept; the file is then kept aside as
// "save.dat.damaged" when "save.dat" is next written (the save data's systemDataDamaged tells
// of the last read).
void Game::readSystemData(KTFile& file) {
  saveData_.noteSystemDataRead(false);
  try {
    const auto first = static_cast<uint32_t>(readInt32(file));
    const bool oldest = first == 0;
    if (oldest) file.seek(0, SEEK_SET);
    const uint32_t version = oldest ? 0 : first;

    variables_.globalVariables().clear();
    const VariablePairs globals = readVariablePairs(file, readCount16(file, 8));
    for (const auto& [name, value] : globals) {
      auto variable = std::make_unique<ScriptVariable>(name);
      variable->setValue(value);
      if (links_.debug) links_.debug->setReg(name, value, 1);
      if (variables_.globalVariables().add(variable.get(), true)) variable.release();
    }

    variables_.readFlagRegistry().clear();
    const uint32_t entries = SaveData::readCount(file, 8);
    for (uint32_t i = 0; i < entries; ++i) {
      KTString name;
      readString(file, name);
      std::vector<int32_t> flags;
      readFlags(file, flags);
      variables_.readFlagRegistry().emplace(std::move(name), std::move(flags));  // the first of a name stays
    }

    const int32_t saved = readInt32(file);
    const int32_t user = oldest ? saveData_.lastUserSlot() : version >= 3 ? readInt32(file) : saved;
    saveData_.setLastSlots(saved, user);
    if (oldest) return;

    variables_.seenGraphics().clear();
    const uint32_t seen = SaveData::readCount(file, 4);
    for (uint32_t i = 0; i < seen; ++i) {
      KTString name;
      readString(file, name);
      variables_.seenGraphics().insert(std::move(name));
    }

    if (version >= 2) {
      if (links_.sound) {
        links_.sound->loadSettings(file);
      } else {
        reportNotSupported("the sound");
        for (int i = 0; i < 7; ++i) readInt32(file);
      }
      const auto classes = static_cast<uint32_t>(readInt32(file));
      std::vector<VoiceClass>& voiceClasses = profile_.voiceClasses;
      for (uint32_t i = 0; i < classes && i < voiceClasses.size(); ++i) voiceClasses[i].value = readInt32(file);
    }
  } catch (const KTException&) {
    saveData_.noteSystemDataRead(true);
  }
}

// ---- the tags and the direct forms of the screens

// The SAVE and LOAD tags, attribute "No": a slot number ("new": the newest save), or none for
// the screen.
void Game::onLoadTag(const KTString& tagText) {
  KTString no;
  getTagAttribute(tagText, "No", no, "");
  if (no.isEmpty()) {
    if (showLoadDialog(-1)) throw loadException(0);
    return;
  }
  const int32_t slot = platform::cp932::compareNoCase(no.view(), "new") == 0 ? saveData_.lastSavedSlot() : no.toInt();
  if (slot == -1) return;
  if (!checkSlot(slot)) return;
  pendingLoadSlot_ = slot;
  loadEvent.set();
  throw loadException(0);
}

void Game::onSaveTag(const KTString& tagText) {
  KTString no;
  getTagAttribute(tagText, "No", no, "");
  showSaveDialog(no.isEmpty() ? -1 : no.toInt());
}

namespace {

// The screens pause the engine and the compositor's timer and hide the main message window.
class ScreenPause {
 public:
  ScreenPause(KTWorkerThread& engine, CompositorControl* screen, MessageWindowControl* window)
      : engine_(engine), screen_(screen), window_(window) {
    engine_.pause();
    if (screen_) screen_->pauseTimer();
    wasShown_ = window_ && window_->isShown();
    if (window_) window_->hide(true);
  }
  // The load that follows shows the window and runs the timer itself.
  void leaveToLoad() { toLoad_ = true; }
  ~ScreenPause() {
    if (!toLoad_) {
      if (wasShown_) window_->show(true);
      if (screen_) screen_->resumeTimer();
    }
    engine_.resume();
  }

 private:
  KTWorkerThread& engine_;
  CompositorControl* screen_;
  MessageWindowControl* window_;
  bool wasShown_ = false;
  bool toLoad_ = false;
};

}  // namespace

// The save and load screen in mode (0 load, 1 save); the slot chosen, or -1.
int32_t Game::runSaveLoadScreen(int32_t mode) {
  if (ScreenControl* screens = links_.screens) return screens->runSaveLoadScreen(*this, mode);
  reportNotSupported("the save and load screen");
  return -1;
}

// Slot -1 runs the save and load screen (the screens' link) over the owner window, on that
// window's thread; any other slot is saved at once with the default comment, or handed to the
// run loop to load (1: a load was asked for; the slot is checked first). The engine and the
// compositor's timer are paused meanwhile and the main message window hidden.
int32_t Game::showSaveDialog(int32_t slot) {
  ScreenPause pause(*this, links_.compositor, links_.mainWindow);
  if (slot == -1) {
    runSaveLoadScreen(1);
  } else if (!saveSlot(slot, nullptr) && SaveData::isValidSlot(slot)) {
    tell(KTString(kWriteFailedText, -1));
  }
  return 0;
}

int32_t Game::showLoadDialog(int32_t slot) {
  if (slot != -1 && !checkSlot(slot)) return 0;
  ScreenPause pause(*this, links_.compositor, links_.mainWindow);
  const int32_t chosen = slot == -1 ? runSaveLoadScreen(0) : slot;
  // A slot the screen gave is checked as a given one: a damaged slot leaves the game running.
  if (chosen < 0 || (slot == -1 && !checkSlot(chosen))) return 0;
  pendingLoadSlot_ = chosen;
  loadEvent.set();
  pause.leaveToLoad();
  return 1;
}

void Game::resetTextWindows() {
  skipping = false;
  skip_.withoutDrawing = false;
  skip_.endedByChoice = false;
  stopEffectsAtNextCommand = false;
  soundFlags_.voicePlaying = false;
  if (links_.compositor) links_.compositor->removeSprite(-1);
  profile_.fontFace.assign(GameProfile::kDefaultFontFace);
  choices_.choiceCount = 0;
  messageBox_.currentBox = 0;
  if (links_.mainWindow) links_.mainWindow->setUp(profile_.fontFace);
  if (links_.skipIndicator) links_.skipIndicator->setUp(profile_.fontFace);
  if (links_.widgets) links_.widgets->start();
}
