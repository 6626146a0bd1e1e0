// The engine object: one for the whole run. It owns the engine thread, the script and its
// command step, and the parts of the game's state (variables, stage, choices, save data,
// profile, skip, movie and sound state), and drives the parts of the player through its links.
// The bodies of its methods lie in the files named beside each group.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/choices/choices.h"
#include "core/compositor_control.h"
#include "core/debug_notices.h"
#include "core/display_device.h"
#include "core/dropped_script.h"
#include "core/game_links.h"
#include "core/game_settings_owner.h"
#include "core/message_box_state.h"
#include "core/message_window_control.h"
#include "core/movie/movie_request.h"
#include "core/profile/game_profile.h"
#include "core/save/save_data.h"
#include "core/save/save_screen_owner.h"
#include "core/screen_control.h"
#include "core/skip_state.h"
#include "core/sound_control.h"
#include "core/sound_flags.h"
#include "core/stage/stage.h"
#include "core/stage/stage_owner.h"
#include "core/variables/variables.h"
#include "core/widget_group_control.h"
#include "foundation/kt_string.h"
#include "scenario/kt_worker_thread.h"
#include "scenario/script_holder.h"

class MoviePlayer;
class Widget;

class Game : public KTWorkerThread, public StageOwner, public SaveScreenOwner {
 public:
  explicit Game(const GameLinks& links = {});
  ~Game() override;

  // Start-up, shutdown and a dropped script's restart (core/game_startup.cpp).
  void initialize(EngineOwner* window, const KTString& gameName, const KTString& gameTitle);
  void shutdown();
  void requestScriptJump(const KTString& path);
  // Rebuilds the two message windows as at start-up and clears the skip state.
  virtual void resetTextWindows();

  // The settings dialog (core/game_screens.cpp) and the game as it sees it.
  virtual void showSettingsDialog();
  void applyDisplaySettings() { settingsOwner_.applyDisplaySettings(); }
  SettingsOwner& settingsOwner() { return settingsOwner_; }

  // The parts the game owns.
  Variables& variables() { return variables_; }
  Choices& choices() { return choices_; }
  Stage& stage() { return stage_; }
  SaveData& saveData() { return saveData_; }
  const SaveData& saveData() const { return saveData_; }
  GameProfile& profile() { return profile_; }
  const GameProfile& profile() const { return profile_; }
  SkipState& skip() { return skip_; }
  const SkipState& skip() const { return skip_; }
  SoundFlags& soundFlags() { return soundFlags_; }
  const SoundFlags& soundFlags() const { return soundFlags_; }
  MovieRequest& movie() { return movie_; }
  MessageBoxState& messageBoxState() { return messageBox_; }
  ScriptHolder& scriptHolder() { return scriptHolder_; }

  // The variables' operations the tags and the command step call on the game.
  ScriptVariable& variable(const KTString& name, bool global) { return variables_.variable(name, global); }
  bool hasVariable(const KTString& name) const { return variables_.hasVariable(name); }
  void evalOperand(const KTString& operand, KTString& result, bool global);
  int32_t evaluate(const KTString& expression, const KTString* current, KTString* result);
  void calc(const KTString& workname, const KTString& expression, const KTString& mode);
  void onCalcTag(const KTString& tagText) { variables_.onCalcTag(tagText); }
  void markGraphicSeen(const KTString& path) { variables_.markGraphicSeen(path); }
  int32_t isGraphicSeen(const KTString& name) const { return variables_.isGraphicSeen(name); }

  // The command step (core/game_command_step.cpp): one command, 1 go on, 0 the game is over.
  int32_t stepCommand();

  // The engine thread's body and skipping (core/game_engine_thread.cpp).
  int32_t run() override;
  void beginSkip();
  void beginFastForward();
  void endSkip();

  // The stage tags and the staging of the layers (core/stage/game_stage_tags.cpp).
  void onBackgroundTag(const KTString& tagText);
  void onBustupTag(const KTString& tagText);
  void onLayerTag(const KTString& tagText);  // GLASS and LAYER
  void onWipeTag(const KTString& tagText);
  void onAnimTag(const KTString& tagText);
  void setBackgroundParams(const KTString& name, int32_t x, int32_t y, int32_t zoom, int32_t zoomType, int32_t shade);
  void setBustup(const KTString& name, const KTString& body, const KTString& face, const KTString& front,
                 const KTString& mode, const KTString& align, int32_t x, int32_t y, int32_t zoom, int32_t zoomType,
                 int32_t shade);
  void setBustupFace(const KTString& name, const KTString& face, const KTString& mode, const KTString& align,
                     int32_t x, int32_t y);

  // The scene commit: the staged scene shown through a transition (core/stage/game_scene_commit.cpp).
  virtual void commitScene(const KTString& effect, const KTString& time, const KTString& option);
  void commitSceneWithFade();
  virtual void clearStage();
  virtual void buildPictureLayer(PictureLayer& layer, int32_t z);

  // The stage-effect tags (core/stage/game_effect_tags.cpp).
  void onScrollTag(const KTString& tagText);
  void onQuakeTag(const KTString& tagText);
  void onAsynchronousTag(const KTString& tagText);

  // The data disc (core/game_disc.cpp).
  void onDiscTag(const KTString& tagText);
  virtual int32_t requestDisc(const KTString* name);

  // Message waits, the message windows' show and hide, the text-flow tags (core/game_text_flow.cpp).
  int32_t waitClick(int32_t timeout);
  int32_t waitTime(int32_t timeout, bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd);
  void fadeScreen(int32_t steps, int32_t time);
  void showMessageWindow();
  void hideMessageWindow();
  void setBold(bool on);
  void setItalic(bool on);
  void onWaitTag(const KTString& tagText);
  void onBoxTag(const KTString& tagText);

  // Choices and links (core/choices/game_choices.cpp). addChoice registers a framed text
  // choice with its record; addSelectItem a positioned item (kind 0 image button, 1 text
  // option, 2 thumbnail, 3 still picture; x or y empty takes the choice layout's place). The
  // choice wait saves slot 99 first, the SELECT wait does not. The item list: attach the items
  // registered since, remove them (onlyFinished: the attached and finished ones), close it up.
  virtual void onChoiceTag(const KTString& tagText);
  virtual void addChoice(const KTString& href, const KTString& text, const KTString& condition,
                         const KTString& disable, const KTString& clickSound, const KTString& hoverSound);
  void addSelectItem(const KTString& href, const KTString& name, int32_t kind, const KTString& x,
                     const KTString& y, const KTString& condition, const KTString& disable,
                     const KTString& clickSound, const KTString& hoverSound);
  virtual void waitChoice();
  virtual void waitSelect();
  virtual void onATag(const KTString& tagText);
  virtual void attachItems();
  virtual void removeItems(bool onlyFinished);
  virtual void compactItems();

  // Script jumps, the return to the title and the name entry (core/game_jumps.cpp). jumpScript
  // stores the current script's read flags and loads name ("#label", an absolute path, or a
  // file in "Script\" with or without a label); an empty name only stores the flags. restart
  // empties the game, goes back to the title script and leaves by loadException.
  void jumpScript(const KTString& name);
  [[noreturn]] virtual void restart();
  void onNameEntryTag(const KTString& tagText);

  // The SYSTEM tag and the ending roll (core/game_system_tag.cpp).
  virtual void onSystemTag(const KTString& tagText);
  void playEnding(int32_t skip, const KTString& roll, const KTString& file, const KTString& end,
                  const KTString& logo);

  // The sound tags (core/game_sound_tags.cpp); clearSeWait after a wait for an effect's end.
  virtual void onSoundTag(const KTString& tagText);
  virtual void onBgmTag(const KTString& tagText);
  virtual void onSeTag(const KTString& tagText);
  virtual void onVoiceTag(const KTString& tagText);
  void clearSeWait();

  // Movies: the engine's request, the window thread's start, poll and end (core/movie/game_movie.cpp).
  void onMovieTag(const KTString& tagText);
  void requestMovie(const KTString& src, const KTString& senterX, const KTString& senterY, const KTString& skip,
                    const KTString& opt);
  virtual void startMovie(const KTString& file);
  virtual void pollMovie();
  virtual void endMovie();
  virtual bool movieRunning();
  void requestMovieEnd();
  MoviePlayer* moviePlayer() const;

  // The backlog screen over the stage, on the engine thread (core/game_backlog.cpp).
  virtual void showBacklog();

  // The game's state in the slot files and "save.dat" (core/save/game_save_data.cpp).
  bool saveSlot(int32_t slot, const KTString* comment) override;
  virtual bool loadSlot(int32_t slot);
  bool checkSlot(int32_t slot);  // whether loadSlot would take the slot; says why not in a box
  void writeState(KTFile& file);
  void readState(KTFile& file);
  SaveData::SlotFileCheck checkState(KTFile& file);
  void writeSystemData(KTFile& file);
  void readSystemData(KTFile& file);
  void loadSystemData();
  bool saveSystemData();
  void buildSaveComment(KTString& out) override;
  // The save and load screen's window and the slot it opens at (core/game_screens.cpp).
  platform::WindowHandle screenParent() override;
  int32_t lastUserSlot() const override;
  virtual void onSaveTag(const KTString& tagText);
  virtual void onLoadTag(const KTString& tagText);
  virtual int32_t showSaveDialog(int32_t slot);
  virtual int32_t showLoadDialog(int32_t slot);

  // The outside debugging library is in use.
  bool debugLibraryLoaded() const { return settingsOwner_.debugLibraryLoaded(); }
  // Tells, once per feature and run, that a part a feature needs is missing; true the first time.
  bool reportNotSupported(const char* feature);
  bool reportedNotSupported(const std::string& feature) const { return notSupported_.count(feature) != 0; }

  // The slot the next load takes, -1 none; written before loadEvent is set.
  int32_t pendingLoadSlot() const { return pendingLoadSlot_; }
  void setPendingLoadSlot(int32_t slot) { pendingLoadSlot_ = slot; }
  // Popup-menu commands greyed, bit by bit.
  int32_t menuDisableMask() const { return menuDisableMask_; }
  void setMenuDisableMask(int32_t mask) { menuDisableMask_ = mask; }
  // The data disc the current state needs; empty when none was asked for.
  const KTString& discName() const { return discName_; }
  void setDiscName(const KTString& disc) { discName_ = disc; }
  // The window's paint draws nothing while set (the ANIM tag's frames).
  bool paintSuppressed() const { return paintSuppressed_; }
  // The display-mode switch of full screen.
  DisplayDevice& displayDevice() { return displayDevice_; }

 protected:
  const GameLinks& links() const { return links_; }

 private:
  // The run loop's load, and the note of why the script ran out.
  void handleLoad();
  void noteScriptEnd();
  // What the stage's layers ask while they build.
  void notePictureSeen(const KTString& path) override;
  bool skippingNow() const override;

  // The steps of the slot files' reading and the save and load screen (core/save/game_save_data.cpp).
  struct SavedSlot;
  static uint32_t parseState(KTFile& file, SavedSlot& saved);
  void applyState(SavedSlot&& saved);
  bool readCheckedSlot(int32_t slot, SavedSlot& saved, std::vector<uint8_t>& image);
  void tell(const KTString& text);
  int32_t runSaveLoadScreen(int32_t mode);

  // The waits' loop (core/game_text_flow.cpp) and the item picks (core/choices/game_choices.cpp).
  friend void blinkWaitMark(void* game);
  bool runClickLoop(bool clickEndsAsTimeout, bool waitVoiceEnd, bool waitSoundEnd);
  Widget* pickItem();
  Widget* showItemsAndPick(WidgetGroupControl& group, CompositorControl& screen);
  void endSkipAtOption();
  int32_t askUser(const KTString& text, const KTString& caption, uint32_t flags);

  GameLinks links_;
  Variables variables_;
  Choices choices_;
  ScriptHolder scriptHolder_;
  Stage stage_;
  GameProfile profile_;
  MovieRequest movie_;
  std::atomic<int32_t> pendingLoadSlot_{-1};
  std::atomic<int32_t> menuDisableMask_{0};
  KTString discName_;
  MessageBoxState messageBox_;
  std::atomic<bool> paintSuppressed_{false};
  DisplayDevice displayDevice_;
  KTEvent endEvent_;  // the run loop has ended
  // The engine thread has set the sound up (or failed to); "save.dat" is read only then.
  KTEvent soundReadyEvent_;
  SkipState skip_;
  SoundFlags soundFlags_;
  std::set<std::string> notSupported_;
  DroppedScript droppedScript_;
  SaveData saveData_;
  GameSettingsOwner settingsOwner_{*this, profile_, links_};
};

// The compositor hook of the click wait: blinks the wait mark every 1.1 s.
void blinkWaitMark(void* game);

// The notice the debugging library receives after each load: "\r\n--loadされました。--\r\n".
extern const char kLoadNotice[];
