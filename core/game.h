// The engine object: one for the whole run. It holds the script state, the variables, the
// stage descriptions and the links to the parts of the player it drives.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/choices/choices.h"
#include "core/compositor_control.h"
#include "core/debug_notices.h"
#include "core/display_device.h"
#include "scenario/kt_worker_thread.h"
#include "core/message_window_control.h"
#include "core/save/save_data.h"
#include "core/save/save_screen_owner.h"
#include "scenario/script_holder.h"
#include "core/screen_control.h"
#include "core/settings_owner.h"
#include "core/sound_control.h"
#include "core/stage/stage.h"
#include "core/stage/stage_owner.h"
#include "core/variables/variables.h"
#include "core/widget_group_control.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_list.h"
#include "foundation/kt_string.h"
#include "foundation/kt_timer.h"
#include "ui/text_box_style.h"
#include "ui/widget.h"
#include "platform/sync/wait.h"

class StartupControl;
class MoviePlayer;
class NameEntryControl;

// The parts of the player the engine drives. Each is optional: a missing debug bridge is the
// player without the debugging library (every notice skipped); any other missing part makes
// the operations that need it say so once and do nothing.
struct GameLinks {
  DebugNotices* debug = nullptr;
  MessageWindowControl* mainWindow = nullptr;
  MessageWindowControl* skipIndicator = nullptr;
  SoundControl* sound = nullptr;
  CompositorControl* compositor = nullptr;
  WidgetGroupControl* widgets = nullptr;
  // The compositor's start and stop and the debugging library: used by the start-up and the
  // shutdown only.
  StartupControl* startup = nullptr;
  // The save and load screen and the settings dialog.
  ScreenControl* screens = nullptr;
  // The name entry dialog of NAMEENTRY.
  NameEntryControl* nameEntry = nullptr;
};

class Game : public KTWorkerThread, public StageOwner {
 public:
  // "ＭＳ Ｐゴシック".
  static constexpr char kDefaultFontFace[] = "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

  explicit Game(const GameLinks& links = {});
  ~Game() override;

  // Start-up and shutdown (core/game_startup.cpp), on the user-interface thread. initialize
  // runs once, after the window and its back buffer exist: the name and title, the data discs'
  // archive folders, the processor and the settings, the display, the engine thread (waiting),
  // the compositor, the debugging library, the layouts and voices of the game folder,
  // "save.dat", the first script, the message windows, and then the engine runs. A failure on
  // the way sets exitEvent and skips the rest. shutdown stops the engine thread, writes
  // "save.dat" when a script is loaded and stops the compositor; once only.
  void initialize(EngineOwner* window, const KTString& gameName, const KTString& gameTitle);
  void shutdown();
  // A file dropped on the window: the engine clears the stage and starts over from that script
  // with a fade. Any thread.
  void requestScriptJump(const KTString& path);

  // The settings dialog (the screens' link), on the user-interface thread: the engine and the
  // compositor's timer are paused while it is open, and the display settings apply when it
  // closes.
  virtual void showSettingsDialog();
  // The main message window's frame at 50 % with a translucent background (else 100 %), the
  // page texts of the skip indicator and the main message window drawn again at once, then the
  // whole screen.
  void applyDisplaySettings();
  // The sound front end the settings dialog changes; null without sound.
  SoundControl* soundControl() const { return links_.sound; }
  // The game as the settings dialog sees it.
  SettingsOwner& settingsOwner() { return screenOwner_; }

  // The sections "音声" and "テスト音声" of the text of "game.ini": the voice classes and the
  // test voices, appended in file order.
  static void parseVoiceSections(const KTString& iniText, std::vector<VoiceClass>& classes,
                                 std::vector<KTString>& testVoices);

  // The variables, the expressions, the seen pictures and the read flags; the operations the
  // tags and the command step call on the engine are done by them.
  Variables& variables() { return variables_; }
  ScriptVariable& variable(const KTString& name, bool global) { return variables_.variable(name, global); }
  bool hasVariable(const KTString& name) const { return variables_.hasVariable(name); }
  void evalOperand(const KTString& operand, KTString& result, bool global) {
    variables_.evalOperand(operand, result, global);
  }
  int32_t evaluate(const KTString& expression, const KTString* current, KTString* result) {
    return variables_.evaluate(expression, current, result);
  }
  void calc(const KTString& workname, const KTString& expression, const KTString& mode) {
    variables_.calc(workname, expression, mode);
  }
  void onCalcTag(const KTString& tagText) { variables_.onCalcTag(tagText); }
  void markGraphicSeen(const KTString& path) { variables_.markGraphicSeen(path); }
  int32_t isGraphicSeen(const KTString& name) const { return variables_.isGraphicSeen(name); }

  // One command of the script: 1 go on, 0 the game is over (END, or the end of the script
  // with no choice pending). Engine thread only.
  int32_t stepCommand();
  // The script ran out without its END tag: notes why for the program's last word (no script
  // named, one that could not be read or is empty, or one that ended early).
  void noteScriptEnd();

  // The stage tags: they stage the layers; ANIM plays its frames at once.
  void onBackgroundTag(const KTString& tagText);
  void onBustupTag(const KTString& tagText);
  void onLayerTag(const KTString& tagText);  // GLASS and LAYER
  void onWipeTag(const KTString& tagText);
  void onAnimTag(const KTString& tagText);

  // Staging of the layers.
  void setBackgroundParams(const KTString& name, int32_t x, int32_t y, int32_t zoom, int32_t zoomType, int32_t shade);
  void setBustup(const KTString& name, const KTString& body, const KTString& face, const KTString& front,
                 const KTString& mode, const KTString& align, int32_t x, int32_t y, int32_t zoom, int32_t zoomType,
                 int32_t shade);
  void setBustupFace(const KTString& name, const KTString& face, const KTString& mode, const KTString& align,
                     int32_t x, int32_t y);

  // The engine thread's body: waits for exit, load, run and click, in this priority, and runs
  // one command each time it finds run signalled. Returns 0 when the game ends.
  int32_t run() override;
  // Loads the slot in pendingLoadSlot (-1: none, a restart) and shows the stage with a fade.
  void handleLoad();

  // Skipping without drawing, with the skip indicator shown; refused while options are
  // registered.
  void beginSkip();
  // Skipping with drawing and without the indicator.
  void beginFastForward();
  // Ends skipping: clears the skip flags, hides the skip indicator, marks the background for
  // redrawing and starts a new page on the main message window.
  void endSkip();

  // Makes the staged scene visible: the outgoing half of the named transition (time in tenths
  // of a second, empty for 1.6 s) over the old picture, the builds of the changed layers, the
  // incoming half, then a redraw of the whole screen. Skipping or SkipEffect show it at once,
  // skipping without drawing only records what it would show. A click ends the transition;
  // exit and load unwind it with exitException and loadException.
  virtual void commitScene(const KTString& effect, const KTString& time, const KTString& option);
  // The commit that shows a stage staged out of sight (after a load, or a skip that drew
  // nothing): "fade" over 0.7 s.
  void commitSceneWithFade();
  // Empties the staged scene (the CLEAR tag) and hides the main message window; nothing is
  // drawn until the next commit.
  virtual void clearStage();
  // Builds a dirty picture layer on the sprite of key z.
  virtual void buildPictureLayer(PictureLayer& layer, int32_t z);

  // The data disc (core/game_disc.cpp): DISC asks for the disc named by "name" and then keeps
  // the name; requestDisc (null: the disc the current state needs) asks until the disc's
  // marker file opens, and ends the game through exitException when the user cancels.
  void onDiscTag(const KTString& tagText);
  virtual int32_t requestDisc(const KTString* name);

  // The stage-effect tags (core/stage/game_effect_tags.cpp): SCROLL moves picture layers along
  // paths, waited for or in the background; QUAKE shakes the stage layers; ASYNCHRONOUS starts
  // or stops the wave or the shake of the whole screen.
  void onScrollTag(const KTString& tagText);
  void onQuakeTag(const KTString& tagText);
  void onAsynchronousTag(const KTString& tagText);

  // Message waits and the text-flow tags (core/game_text_flow.cpp).
  // The click wait of a page end or a K tag, with the blinking wait mark; timeout in ms, -1
  // none (auto mode times it itself). Returns 0: the text goes on.
  int32_t waitClick(int32_t timeout);
  // The timed wait: 1 at once while skipping; otherwise 1 when a plain click (beside the
  // widgets, Enter, a finished menu command) came, 0 when the time ran out or a voice or
  // sound ended. clickEndsAsTimeout makes a click end the wait as the time-out does.
  int32_t waitTime(int32_t timeout, bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd);
  // The message windows' show and hide effect: steps levels of the screen's stripes, time ms
  // in all (0: 25 ms a level); a click ends it.
  void fadeScreen(int32_t steps, int32_t time);
  // The main message window shown / hidden with the effect.
  void showMessageWindow();
  void hideMessageWindow();
  // The main message window's main font: weight 700 or 400, italic on or off.
  void setBold(bool on);
  void setItalic(bool on);
  void onWaitTag(const KTString& tagText);
  void onBoxTag(const KTString& tagText);

  // Choices and links (core/choices/): the options registered and the records a slot keeps.
  Choices& choices() { return choices_; }
  virtual void onChoiceTag(const KTString& tagText);
  // A framed text choice laid out by the choice layout of its number (at most five), with its
  // record.
  virtual void addChoice(const KTString& href, const KTString& text, const KTString& condition,
                         const KTString& disable, const KTString& clickSound, const KTString& hoverSound);
  // A positioned item: kind 0 image button, 1 text option, 2 thumbnail, 3 still picture; x or y
  // empty takes the choice layout's place.
  void addSelectItem(const KTString& href, const KTString& name, int32_t kind, const KTString& x,
                     const KTString& y, const KTString& condition, const KTString& disable,
                     const KTString& clickSound, const KTString& hoverSound);
  // The choice wait, with the automatic save of slot 99, and the SELECT wait without it.
  virtual void waitChoice();
  virtual void waitSelect();
  virtual void onATag(const KTString& tagText);
  // The item list: attaches the items registered since, removes them (with onlyFinished the
  // attached and finished ones only), closes up the list.
  virtual void attachItems();
  virtual void removeItems(bool onlyFinished);
  virtual void compactItems();

  // Script jumps and the return to the title (core/game_jumps.cpp).
  // Stores the current script's read flags and loads name ("#label", an absolute path, or a
  // file in "Script\" with or without a label), with the flags of an earlier visit; an empty
  // name only stores the flags.
  void jumpScript(const KTString& name);
  // Empties the game and goes back to the title script; leaves by loadException.
  [[noreturn]] virtual void restart();
  // NAMEENTRY: the name entry over the game window, starting from the global variables "name1"
  // and "name2" (from "def1" and "def2" when both are empty), which then receive the names.
  void onNameEntryTag(const KTString& tagText);

  // The SYSTEM tag (core/game_system_tag.cpp): resets the local state, asks the window for the
  // settings or a web address, plays the ending, shows the music's position in the title, greys
  // menu commands, and slides the three-picture overlay on or off.
  virtual void onSystemTag(const KTString& tagText);
  // The ending: the roll picture ("CG\" + roll) scrolled up one line a frame so that it ends
  // 4.5 s before the music does, with the pictures of file (names each ended by ";") fading in
  // beside it in turn; then the end and logo screens (empty: none) for up to 10 s each. With
  // skip a click fades the music and the roll out; without, clicks only end the pauses.
  void playEnding(int32_t skip, const KTString& roll, const KTString& file, const KTString& end,
                  const KTString& logo);

  // The sound tags (core/game_sound_tags.cpp). Effect names ("エコー" …) give the effect flags.
  // BGM plays also while skipping; SE and VOICE are skipped then. SOUND controls fixed channels
  // directly: its "SE" line plays on effect slot 0's channel, its "VOICE" line on voice 0's.
  virtual void onSoundTag(const KTString& tagText);
  virtual void onBgmTag(const KTString& tagText);
  virtual void onSeTag(const KTString& tagText);
  virtual void onVoiceTag(const KTString& tagText);
  // After a wait for an effect's end: resets the SE-end event and clears sePlaying.
  void clearSeWait();

  // Movies (core/game_movie.cpp). The MOVIE tag pauses the engine and posts the request to the
  // window; the window's thread starts the movie, polls its end on the graph's notice and ends
  // it, which keeps its last frame on the background and resumes the engine.
  void onMovieTag(const KTString& tagText);
  void requestMovie(const KTString& src, const KTString& senterX, const KTString& senterY, const KTString& skip,
                    const KTString& opt);
  virtual void startMovie(const KTString& file);
  virtual void pollMovie();
  virtual void endMovie();
  // A movie's graph runs (a right click then also ends a movie that may be skipped).
  virtual bool movieRunning();
  // The engine's way to end the movie that plays: the window's thread ends it on its next poll,
  // unless it has ended by then.
  void requestMovieEnd();
  // The sound front end's movie player; null without sound.
  MoviePlayer* moviePlayer() const;
  // The backlog screen over the stage (ui/backlog_screen), on the engine thread; exit and load
  // leave it by their exceptions.
  virtual void showBacklog();

  // Save data (core/save/game_save_data.cpp): the game's state in the slot files and "save.dat"
  // of the save-data part (core/save/save_data.h).
  SaveData& saveData() { return saveData_; }
  const SaveData& saveData() const { return saveData_; }

  // Writes the slot (thumbnail, comment, state; null comment: the default one), then
  // "save.dat". The slot's files are replaced only when all three were written; false when
  // any file was not written, and the last-slot numbers then move only if the slot was. A slot
  // number that is none is refused in a box; a write failure is left to the caller to tell, in
  // one box (the choice wait, the SAVE tag and the save screen each do).
  bool saveSlot(int32_t slot, const KTString* comment);
  // Checks the slot file whole, then empties the running game and restores the slot. A slot
  // that is refused, missing, damaged or newer than this player leaves the game as it was,
  // says so in a box and gives false.
  virtual bool loadSlot(int32_t slot);
  // Whether loadSlot would take the slot; says why not in a box.
  bool checkSlot(int32_t slot);
  // The slot file and "save.dat" on an open file. A damaged file raises KTErrorException; a
  // slot file newer than this player is not read beyond its version.
  void writeState(KTFile& file);
  void readState(KTFile& file);
  // Reads a slot file without changing the game; a file found readable never fails readState
  // for damage.
  SaveData::SlotFileCheck checkState(KTFile& file);
  void writeSystemData(KTFile& file);
  // Damage ends the read quietly with what was read kept; the file is then kept aside as
  // "save.dat.damaged" when "save.dat" is next written (the save data's systemDataDamaged
  // tells of the last read).
  void readSystemData(KTFile& file);
  // The outside debugging library is in use.
  bool debugLibraryLoaded() const { return links_.debug && links_.debug->loaded(); }
  // "save.dat" as start-up reads it (when it exists) and as every save and the shutdown write
  // it; false when it was not written.
  void loadSystemData();
  bool saveSystemData();
  // The default comment: the pending choice's text, else the last page of the backlog
  // without tags, up to its first line end.
  void buildSaveComment(KTString& out);
  // The SAVE and LOAD tags, attribute "No": a slot number ("new": the newest save), or none
  // for the screen.
  virtual void onSaveTag(const KTString& tagText);
  virtual void onLoadTag(const KTString& tagText);
  // Slot -1 runs the save and load screen (the screens' link) over the owner window, on
  // that window's thread; any other slot is saved at once with the default comment, or handed
  // to the run loop to load (1: a load was asked for; the slot is checked first). The engine
  // and the compositor's timer are paused meanwhile and the main message window hidden.
  virtual int32_t showSaveDialog(int32_t slot);
  virtual int32_t showLoadDialog(int32_t slot);

  // Rebuilds the two message windows as at start-up and clears the skip state.
  virtual void resetTextWindows();

  // Tells, once per feature and run, that a part a feature needs is missing; true the first time.
  bool reportNotSupported(const char* feature);
  bool reportedNotSupported(const std::string& feature) const { return notSupported_.count(feature) != 0; }

  ScriptHolder& scriptHolder() { return scriptHolder_; }
  Stage& stage() { return stage_; }

  // Skipping draws neither text nor transitions.
  bool skipWithoutDrawing = false;
  bool skipEndedByChoice = false;
  // The last movie request (not saved). The engine writes them before it posts the request and
  // does not touch them while it is paused for the movie.
  KTString movieFile;
  int32_t movieOffsetX = 0;
  int32_t movieOffsetY = 0;
  int32_t movieSkippable = 0;
  // The number of the movie the window's thread plays (0 while none does), and the movie the
  // engine asked to end (0 for none): a request outlived by its movie ends no other.
  std::atomic<uint32_t> movieOpen{0};
  std::atomic<uint32_t> movieEndRequested{0};
  // The window's paint draws nothing while set.
  std::atomic<bool> paintSuppressed{false};
  bool voicePlaying = false;
  // The slot the next load takes, -1 none; written before loadEvent is set.
  std::atomic<int32_t> pendingLoadSlot{-1};

  std::vector<VoiceClass> voiceClasses;
  // The face of the message fonts.
  KTString fontFace{kDefaultFontFace, -1};
  // The data disc the current state needs; empty when none was asked for.
  KTString discName;
  // The box of "TEXTBOX.INI" the BOX tag chose.
  int32_t currentBox = 0;
  // Popup-menu commands greyed, bit by bit.
  std::atomic<int32_t> menuDisableMask{0};
  // An effect sound played by the SE tag plays.
  bool sePlaying = false;
  // The game's Name (caption of the quit question, the data disc's marker), its title (the
  // disc question) and the script that back to the title goes to.
  KTString name;
  KTString title;
  KTString titleScript;
  // The voices the settings dialog's voice test picks from.
  std::vector<KTString> testVoices;
  // The display-mode switch of full screen.
  DisplayDevice displayDevice;
  // Signalled when the run loop has ended.
  KTEvent endEvent;
  // Signalled once the engine thread has set the sound front end up (or the set-up failed):
  // "save.dat", which holds the sound settings, is read only then.
  KTEvent soundReadyEvent;
  // The layouts of "TEXTBOX.INI" and "CHOICE.INI".
  std::array<TextBoxStyle, kTextBoxStyles> boxStyles;
  std::array<ChoiceBoxStyle, kChoiceBoxStyles> choiceBoxStyles;

 protected:
  const GameLinks& links() const { return links_; }

 private:
  GameLinks links_;
  Variables variables_;
  Choices choices_;
  ScriptHolder scriptHolder_;
  Stage stage_;
  // What the stage's layers ask while they build.
  void notePictureSeen(const KTString& path) override;
  bool skippingNow() const override;
  // Movies started, the last one's number (window thread).
  uint32_t moviesStarted_ = 0;
  std::set<std::string> notSupported_;
  // The script a dropped file asks the engine to start over from; empty when none.
  KTCriticalSection droppedScriptLock_;
  KTString droppedScript_;
  // Takes the dropped script, if any; engine thread.
  bool takeDroppedScript(KTString& script);
  SaveData saveData_;

  // A slot file as read, before any of it changes the game; its texts may lie in the image it
  // was read from.
  struct SavedSlot;
  // Reads the whole slot file into saved, KTErrorException on damage, and gives its version;
  // of a version above the player's nothing further is read.
  static uint32_t parseState(KTFile& file, SavedSlot& saved);
  // Puts a slot file read whole into the game.
  void applyState(SavedSlot&& saved);
  // Reads the slot's state file whole into image and parses it into saved, whose texts may lie
  // in image (refused slot numbers, missing, damaged or newer files are said in a box); false
  // when it cannot be taken. loadSlot reads into the save data's slot image; checkSlot, which
  // the window's thread calls for a slot the screen gave, into an image of its own.
  bool readCheckedSlot(int32_t slot, SavedSlot& saved, std::vector<uint8_t>& image);
  // A box over the owner window (standard error without one).
  void tell(const KTString& text);
  // The save and load screen in mode (0 load, 1 save); the slot chosen, or -1.
  int32_t runSaveLoadScreen(int32_t mode);

  // The game as the screens see it (core/game_screens.cpp); it lives as long as the game, so a
  // screen left running by the engine's exit still reaches it.
  class ScreenOwner final : public SaveScreenOwner, public SettingsOwner {
   public:
    explicit ScreenOwner(Game& game) : game_(game) {}
    platform::WindowHandle screenParent() override;
    int32_t lastUserSlot() const override;
    void buildSaveComment(KTString& out) override;
    bool saveSlot(int32_t slot, const KTString* comment) override;
    SoundControl* soundControl() const override;
    const KTString& gameName() const override;
    std::vector<VoiceClass>& voiceClasses() override;
    const std::vector<KTString>& testVoices() const override;
    int32_t autoMode() const override;
    void setAutoMode(int32_t mode) override;
    bool debugLibraryLoaded() const override;
    void applyDisplaySettings() override;

   private:
    Game& game_;
  };
  ScreenOwner screenOwner_{*this};

  void openOverlay();
  void closeOverlay();
  // The position display of SYSTEM cmd "test", until exit.
  void showSoundPosition();
  // A screen of the ending: the background shown with a fade for up to 10 s or a click.
  void showEndingScreen(const KTString& picture);

  // All configured paths together, one step every 100 ms, until all are done or a click.
  void runScrollLegs(bool coversScreen);
  // Path 0 point by point, each segment in its own time, until its end or a click.
  void runWaitedScroll(bool timeGiven);

  // The blink hook's count of ticks and the mark's next state; only the hook touches them
  // while it is installed.
  int32_t blinkCounter_ = 0;
  int32_t blinkState_ = 0;

  friend void blinkWaitMark(void* game);
  // The click and timed waits' loop over the select: link, plain-click and end rules. True when
  // a plain click came.
  bool runClickLoop(bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd);
  // Repeats the select until it chooses one of the attached items.
  Widget* pickItem();
  // Stops the system sound, attaches and compacts the items, shows them with the hover set and
  // the input cleared, and picks one (pickItem).
  Widget* showItemsAndPick(WidgetGroupControl& group, CompositorControl& screen);
  // Ends a skip without drawing when an option is registered: the stage fades in.
  void endSkipAtOption();
  // A box on the owner window, or without one on the screen; the button pressed.
  int32_t askUser(const KTString& text, const KTString& caption, uint32_t flags);
};

// The compositor hook of the click wait: blinks the wait mark every 1.1 s.
void blinkWaitMark(void* game);

// The notice the debugging library receives after each load: "\r\n--loadされました。--\r\n".
extern const char kLoadNotice[];
