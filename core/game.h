// The engine object: one for the whole run. It holds the script state, the variables, the
// stage descriptions and the links to the parts of the player it drives.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "core/choice_item.h"
#include "core/compositor_control.h"
#include "core/debug_notices.h"
#include "scenario/kt_worker_thread.h"
#include "core/message_window_control.h"
#include "scenario/script_holder.h"
#include "core/script_variable.h"
#include "core/sound_control.h"
#include "core/stage_layers.h"
#include "core/widget_group_control.h"
#include "foundation/kt_list.h"
#include "foundation/kt_string.h"
#include "foundation/kt_timer.h"
#include "platform/sync/wait.h"

class AlphaSurface;

// Orders names as the system's string comparison does (the order of the saved maps and sets).
struct CollatedLess {
  bool operator()(const KTString& a, const KTString& b) const;
};

// The parts of the player the engine drives. Each is optional: a missing debug bridge is the
// player without the debugging library (every notice skipped); any other missing part makes
// the operations that need it report that they are not supported yet and do nothing.
struct GameLinks {
  DebugNotices* debug = nullptr;
  MessageWindowControl* mainWindow = nullptr;
  MessageWindowControl* skipIndicator = nullptr;
  SoundControl* sound = nullptr;
  CompositorControl* compositor = nullptr;
  WidgetGroupControl* widgets = nullptr;
};

struct AlignOffset {
  int32_t x = 0;
  int32_t y = 0;
};

class Game : public KTWorkerThread {
 public:
  explicit Game(const GameLinks& links = {});
  ~Game() override;

  // Variables and expressions. Every reference, a read included, creates a missing variable
  // with an empty value. A global variable hides a local one of the same name.
  ScriptVariable& variable(const KTString& name, bool global);
  // True when a local or a global variable has that name; creates nothing.
  bool hasVariable(const KTString& name) const;
  // The value of one operand as written; an empty operand leaves result as it was.
  void evalOperand(const KTString& operand, KTString& result, bool global);
  // A one-operator expression read left to right without precedence. current (may be null)
  // stands in for an empty left operand; result (may be null) receives the value as text.
  int32_t evaluate(const KTString& expression, const KTString* current, KTString* result);
  // Assigns the expression to the variable workname ("#" optional); mode "global" chooses
  // the global list.
  void calc(const KTString& workname, const KTString& expression, const KTString& mode);
  void onCalcTag(const KTString& tagText);

  // Pictures the player has seen, by the name a picture file was loaded by without its
  // folder and extension ("CG\bg01.*" is bg01).
  void markGraphicSeen(const KTString& path);
  int32_t isGraphicSeen(const KTString& name) const;

  // One command of the script: 1 go on, 0 the game is over (END, or the end of the script
  // with no choice pending). Engine thread only.
  int32_t stepCommand();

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

  // Waits on handles (exit, load, click first) until deadline + increment, which is stored
  // back: 1 when the click came, 0 on time-out; exit and load raise exitException and
  // loadException. late is set when the deadline had already passed (no wait then).
  int32_t waitUntil(uint32_t& deadline, uint32_t increment, bool& late, std::span<platform::Waitable* const> handles);

  // Waits for exit, load or click until ms after the step clock's last stamp, which becomes
  // now: the rest of a frame period. Results as waitUntil.
  int32_t waitFor(uint32_t ms, KTTimer& stepClock);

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
  // Empties the staged scene (the CLEAR tag) and hides the main message window; nothing is
  // drawn until the next commit.
  virtual void clearStage();
  // Builds a dirty picture layer on the sprite of key z.
  virtual void buildPictureLayer(PictureLayer& layer, int32_t z);

  // Entry points that do not run yet (core/game_unsupported_tags.cpp): each reports once that
  // it is not supported and does nothing.
  // The item list of the choices and links: attaches the items registered since, removes them
  // (with onlyFinished the attached and finished ones only), closes up the list.
  virtual void attachItems();
  virtual void removeItems(bool onlyFinished);
  virtual void compactItems();
  virtual void waitChoice();
  virtual void waitSelect();
  virtual void onATag(const KTString& tagText);
  virtual void onChoiceTag(const KTString& tagText);
  virtual void onScrollTag(const KTString& tagText);
  virtual void onQuakeTag(const KTString& tagText);
  virtual void onAsynchronousTag(const KTString& tagText);
  virtual void onWaitTag(const KTString& tagText);
  virtual void onBoxTag(const KTString& tagText);
  virtual void onSystemTag(const KTString& tagText);
  virtual void onNameEntryTag(const KTString& tagText);
  virtual void onSaveTag(const KTString& tagText);
  virtual void onLoadTag(const KTString& tagText);
  virtual void onDiscTag(const KTString& tagText);
  virtual void onSoundTag(const KTString& tagText);
  virtual void onBgmTag(const KTString& tagText);
  virtual void onSeTag(const KTString& tagText);
  virtual void onVoiceTag(const KTString& tagText);
  virtual void onMovieTag(const KTString& tagText);
  virtual void loadSlot(int32_t slot);
  // Makes sure the data disc is there; null asks for the disc the current state needs.
  virtual int32_t requestDisc(const KTString* name);
  // Stops the movie, keeps its last frame on the background and resumes the engine.
  virtual void endMovie();

  // Tells, once per feature and run, that a feature is not there yet; true the first time.
  bool reportNotSupported(const char* feature);
  bool reportedNotSupported(const std::string& feature) const { return notSupported_.count(feature) != 0; }

  ScriptHolder& scriptHolder() { return scriptHolder_; }
  KTList<ScriptVariable>& localVariables() { return localVariables_; }
  KTList<ScriptVariable>& globalVariables() { return globalVariables_; }
  const std::set<KTString, CollatedLess>& seenGraphics() const { return seenGraphics_; }
  BackgroundLayer& background() { return background_; }
  std::array<PictureLayer, 5>& pictureLayers() { return pictureLayers_; }
  std::array<BustupLayer, 5>& bustups() { return bustups_; }
  // The named places of "ALIGN.INI".
  std::map<KTString, AlignOffset, CollatedLess>& alignments() { return alignments_; }

  // Skip and fast-forward are on; a click on the user-interface thread clears it.
  std::atomic<bool> skipping{false};
  // Skipping draws neither text nor transitions.
  bool skipWithoutDrawing = false;
  bool skipEndedByChoice = false;
  // The next command stops the voice and the effect sounds first.
  std::atomic<bool> stopEffectsAtNextCommand{false};
  // The window's paint draws nothing while set.
  std::atomic<bool> paintSuppressed{false};
  bool voicePlaying = false;
  // Options registered for the next choice wait.
  uint32_t choiceCount = 0;
  // The records of the registered text choices, by registration index.
  std::array<ChoiceItem, 5> choiceItems;
  // 1 while the choice wait waits for a pick.
  int32_t choicePending = 0;
  // The slot the next load takes, -1 none; written before loadEvent is set.
  std::atomic<int32_t> pendingLoadSlot{-1};
  // Signalled when run has ended.
  KTEvent endEvent;

 protected:
  const GameLinks& links() const { return links_; }

 private:
  KTList<ScriptVariable> localVariables_;
  KTList<ScriptVariable> globalVariables_;
  std::set<KTString, CollatedLess> seenGraphics_;
  GameLinks links_;
  ScriptHolder scriptHolder_;
  BackgroundLayer background_;
  std::array<PictureLayer, 5> pictureLayers_;
  std::array<BustupLayer, 5> bustups_;
  std::map<KTString, AlignOffset, CollatedLess> alignments_;
  // The frame an ANIM tag shows last; the compositor's sprite points at it.
  std::unique_ptr<AlphaSurface> animFrame_;
  std::set<std::string> notSupported_;
};

// The notice the debugging library receives after each load: "\r\n--loadされました。--\r\n".
extern const char kLoadNotice[];
