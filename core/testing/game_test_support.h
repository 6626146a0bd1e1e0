// Recording stand-ins for the parts of the player that the engine drives, and a game folder
// with a script of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/widget_group_link.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "media/game_sound.h"
#include "scenario/engine_owner.h"
#include "scenario/testing/script_test_support.h"
#include "ui/message_window.h"
#include "ui/widget.h"

// One log of every call the stand-ins receive, in order; any thread may write it.
class CallLog {
 public:
  // Each add wakes every waitFor caller, so a waiting test rechecks the log whenever any call is
  // recorded, not only the one it wants.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, so a test can go through it while the engine thread keeps
  // adding.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Entries logged before the clear no longer count for contains or for a later waitFor.
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Matches a whole entry exactly, such as "main.show:1"; a prefix like "main.show" does not
  // match.
  bool contains(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
  }
  // Blocks (in real time, at most 10 s) until the call has been logged.
  bool waitFor(const std::string& call) const {
    // The predicate is checked before any sleep, so a call logged earlier returns true at once;
    // false means 10 s passed without it being logged.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// Copies the string's characters into a std::string so they can be joined into log entries.
inline std::string str(const KTString& s) { return std::string(s.view()); }

// Each call logs an entry prefixed with the window's name, and the state queries answer from the
// public fields that these calls or the test set.
class RecordingWindow : public MessageWindowControl {
 public:
  RecordingWindow(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  void appendText(const KTString& text, bool instant) override {
    // "!" marks an instant append: appendText("Hi", true) on the window named "main" logs
    // "main.append!:Hi".
    log_.add(name_ + ".append" + (instant ? "!" : "") + ":" + str(text));
    pageEmpty = false;
    if (onAppend) onAppend(str(text));
  }
  int32_t newPage(bool wait, bool instant) override {
    // The flags print as 0 or 1, so newPage(true, false) logs "main.newPage:10".
    log_.add(name_ + ".newPage:" + std::to_string(wait) + std::to_string(instant));
    pageEmpty = true;
    return 0;
  }
  bool isPageEmpty() const override { return pageEmpty; }
  bool redrawPage() override {
    log_.add(name_ + ".redrawPage");
    // Nothing here sets hasPageText; the result is whatever the test stored.
    return hasPageText;
  }
  void show(bool withEffect) override {
    log_.add(name_ + ".show:" + std::to_string(withEffect));
    shown = true;
  }
  void hide(bool withEffect) override {
    log_.add(name_ + ".hide:" + std::to_string(withEffect));
    shown = false;
  }
  bool isShown() const override { return shown; }
  const BacklogSource& backlog() const override { return texts; }
  void clearSkipNextBacklogPush() override { log_.add(name_ + ".clearSkipNextBacklogPush"); }
  // An empty window's block, so that a slot saved here reads back.
  void saveBlock(KTFile& file, int32_t version) override {
    log_.add(name_ + ".saveBlock:" + std::to_string(version));
    // A default-constructed MessageWindow writes its block in the requested version, so the slot
    // file has the layout a load reads back.
    MessageWindow().save(file, version);
  }
  // The window state handed over is dropped; only the call is logged.
  void applyBlock(MessageWindow::SavedWindow&&) override { log_.add(name_ + ".applyBlock"); }
  void setUp(const KTString& fontFace) override { log_.add(name_ + ".setUp:" + str(fontFace)); }
  void setUpBox(const TextBoxStyle& style, int32_t x) override {
    // With x 10, Boxtop 400, a 640 by 160 box and frame "f" this logs "main.setUpBox:10,400
    // 640x160 frame:f".
    log_.add(name_ + ".setUpBox:" + std::to_string(x) + "," + std::to_string(style.Boxtop) + " " +
             std::to_string(style.BoxWidth) + "x" + std::to_string(style.BoxHeight) + " frame:" + str(style.framename));
    // Setting up a box leaves the window hidden until the next show.
    shown = false;
  }
  void clearBacklog() override { log_.add(name_ + ".clearBacklog"); }
  void setBold(bool on) override { log_.add(name_ + ".bold:" + std::to_string(on)); }
  void setItalic(bool on) override { log_.add(name_ + ".italic:" + std::to_string(on)); }
  void drawWaitIcon(bool show) override { log_.add(name_ + ".waitIcon:" + std::to_string(show)); }
  void setFrameOpacity(int32_t percent) override { log_.add(name_ + ".frameOpacity:" + std::to_string(percent)); }
  void showLinks() override { log_.add(name_ + ".showLinks"); }
  void hideLinks() override { log_.add(name_ + ".hideLinks"); }

  // The backlog the window reports, oldest first.
  struct Texts : BacklogSource {
    int32_t backlogSize() const override { return static_cast<int32_t>(entries.size()); }
    // An index out of range, negative included, reads the newest entry; with no entries the view
    // is empty.
    std::string_view backlogText(int32_t i) const override {
      if (entries.empty()) return {};
      return (i >= 0 && i < backlogSize() ? entries[static_cast<size_t>(i)] : entries.back()).view();
    }
    std::vector<KTString> entries;
  } texts;

  // Atomic because the engine thread writes these while the test thread reads them.
  std::atomic<bool> pageEmpty{false};
  std::atomic<bool> hasPageText{false};
  std::atomic<bool> shown{false};
  // Runs after each append, on the engine's thread.
  std::function<void(const std::string&)> onAppend;

 private:
  CallLog& log_;
  std::string name_;
};

class RecordingSound : public SoundControl {
  // Lets one initializer list mix numbers and names; a number is turned into text when the Arg is
  // built.
  struct Arg {
    Arg(int32_t v) : text(std::to_string(v)) {}
    Arg(std::string t) : text(std::move(t)) {}
    std::string text;
  };
  // A null name is logged as "-".
  static std::string nameOf(const char* name) { return name ? name : "-"; }
  // Joins the texts with commas: args({"a", 1, 2}) gives "a,1,2".
  static std::string args(std::initializer_list<Arg> list) {
    std::string out;
    for (const Arg& a : list) out += (out.empty() ? "" : ",") + a.text;
    return out;
  }

 public:
  explicit RecordingSound(CallLog& log) : log_(log) {
    // Only resetVoiceEnd resets voiceEnd; neither event is otherwise set or reset by this class.
    voiceEnd.create(true, false);
    seEnd.create(true, false);
  }
  void init(EngineOwner* owner) override { log_.add(std::string("sound.init") + (owner ? "" : " without owner")); }
  void shutdown() override { log_.add("sound.shutdown"); }
  bool skippableMovieRunning() override {
    const bool running = movieRunning;  // read before the log lets the test go on
    log_.add("sound.movieRunning");
    return running;
  }
  std::atomic<bool> movieRunning{false};
  void stopSe(int32_t slot) override { log_.add("sound.stopSe:" + std::to_string(slot)); }
  void stopVoiceChannel() override { log_.add("sound.stopVoice"); }
  void clear() override { log_.add("sound.clear"); }
  void resetVoiceEnd() override {
    log_.add("sound.resetVoiceEnd");
    voiceEnd.reset();
  }
  KTEvent* voiceEndEvent() override { return &voiceEnd; }
  KTEvent* seEndEvent() override { return &seEnd; }
  void playSystemSe(const char* name) override { log_.add(std::string("sound.systemSe:") + name); }
  void stopSystemSe() override { log_.add("sound.stopSystemSe"); }
  // The sound tags' calls, logged with their arguments ("-" for no name); plays succeed unless
  // playsFail.
  bool playBgm(const char* name, int32_t mode, int32_t crossFade, int32_t volume, int32_t fadeMs, int32_t loop,
               int32_t flags) override {
    log_.add("sound.bgm:" + args({nameOf(name), mode, crossFade, volume, fadeMs, loop, flags}));
    // A null name fails even when playsFail is off: playBgm(nullptr, 0, 0, 100, 0, 1, 0) logs
    // "sound.bgm:-,0,0,100,0,1,0" and returns false.
    return !playsFail && name;
  }
  bool playSe(int32_t slot, const char* name, int32_t mode, int32_t volume, int32_t fadeMs, int32_t loop,
              int32_t flags) override {
    log_.add("sound.se:" + args({slot, nameOf(name), mode, volume, fadeMs, loop, flags}));
    return !playsFail && name;
  }
  bool playVoice(const char* name, int32_t n, int32_t flags) override {
    log_.add("sound.voice:" + args({nameOf(name), n, flags}));
    return !playsFail && name;
  }
  void stopVoice(int32_t n) override { log_.add("sound.stopVoice:" + std::to_string(n)); }
  bool playFileOnChannel(int32_t channel, const char* path) override {
    log_.add("sound.playChannel:" + args({channel, nameOf(path)}));
    // Unlike the other plays, a null path does not by itself make this fail.
    return !playsFail;
  }
  void closeChannel(int32_t channel) override { log_.add("sound.closeChannel:" + std::to_string(channel)); }
  void fadeOutMusic(int32_t fadeMs) override { log_.add("sound.fadeOutMusic:" + std::to_string(fadeMs)); }
  // The music's position and length as set by the test.
  void bgmPosition(uint32_t& current, uint32_t& stop) override {
    // Both values are read from the atomics at the moment of the call, so a test can move the
    // music on between calls.
    current = bgmCurrent;
    stop = bgmStop;
  }
  void restoreBgmVolume() override { log_.add("sound.restoreBgmVolume"); }
  // Channel 0 holds a stream while channel0Stop is not 0.
  bool channelPosition(int32_t channel, int64_t& current, int64_t& stop) override {
    // Any channel other than 0 reports no stream, and channel 0 reports none while channel0Stop is
    // 0.
    if (channel != 0 || channel0Stop == 0) return false;
    current = channel0Current;
    stop = channel0Stop;
    return true;
  }
  std::atomic<uint32_t> bgmCurrent{0};
  std::atomic<uint32_t> bgmStop{0};
  std::atomic<int64_t> channel0Current{0};
  std::atomic<int64_t> channel0Stop{0};
  // A block that names nothing, so that a slot saved here reads back.
  void save(int32_t version, KTFile& file) override {
    log_.add("sound.save:" + std::to_string(version));
    // An empty SavedSoundBlock goes through the real writer, so the layout matches what GameSound
    // reads.
    GameSound::writeBlock(SavedSoundBlock(), version, file);
  }
  void applyBlock(const SavedSoundBlock&) override { log_.add("sound.applyBlock"); }
  void loadSettings(KTFile&) override { log_.add("sound.loadSettings"); }
  SoundSettings settings() const override { return stored; }
  // The switches and volumes are logged and kept in stored.
  void setBgmOff(bool off) override {
    log_.add("sound.bgmOff:" + std::to_string(off));
    stored.bgmOff = off;
  }
  void setSeOff(bool off) override {
    log_.add("sound.seOff:" + std::to_string(off));
    stored.seOff = off;
  }
  void setVoiceOff(bool off) override {
    log_.add("sound.voiceOff:" + std::to_string(off));
    stored.voiceOff = off;
  }
  void setBgmVolume(int32_t volume) override {
    log_.add("sound.bgmVolume:" + std::to_string(volume));
    stored.bgmVolume = volume;
  }
  void setVoiceVolume(int32_t volume) override {
    log_.add("sound.voiceVolume:" + std::to_string(volume));
    stored.voiceVolume = volume;
  }

  KTEvent voiceEnd;
  KTEvent seEnd;
  SoundSettings stored;
  // Makes every play report failure, whatever its name or path.
  bool playsFail = false;

 private:
  CallLog& log_;
};

// Pictures are told apart by their width.
class RecordingCompositor : public CompositorControl {
 public:
  // Every call is logged under "screen."; the sprite queries answer only from spriteRects.
  explicit RecordingCompositor(CallLog& log) : log_(log) {}
  void pauseTimer() override { log_.add("screen.pauseTimer"); }
  void resumeTimer() override { log_.add("screen.resumeTimer"); }
  void clearTimerCallbacks() override { log_.add("screen.clearTimerCallbacks"); }
  void setTimerCallback(int32_t slot, void (*callback)(void*), void* argument) override {
    // One hook is kept for all slots: setting slot 2 replaces the hook set for slot 1, and a null
    // callback clears it.
    log_.add("screen.hook:" + std::to_string(slot) + (callback ? " set" : " clear"));
    // Shared with tick, so the hook and its argument change together and a tick never runs a new
    // hook with an old argument.
    std::lock_guard guard(hookMutex);
    hook = callback;
    hookArgument = argument;
  }
  // Runs the installed hook once, as a tick of the timer thread does.
  void tick() {
    // The lock is held while the hook runs; std::mutex is not recursive, so a hook must not call
    // setTimerCallback.
    std::lock_guard guard(hookMutex);
    if (hook) hook(hookArgument);
  }
  void setScreenEffect(int32_t slot, ScreenEffect effect) override {
    // Every effect other than Wave is logged as shake.
    log_.add("screen.effect:" + std::to_string(slot) + (effect == ScreenEffect::Wave ? " wave" : " shake"));
  }
  void clearTimerCallback(int32_t slot) override { log_.add("screen.clearTimerCallback:" + std::to_string(slot)); }
  void addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey, int32_t frames, bool visible) override {
    // A null picture is logged with width -1.
    log_.add("screen.addSprite:" + std::to_string(z) + " w" + std::to_string(picture ? picture->width() : -1) +
             " key" + std::to_string(colourKey) + " frames" + std::to_string(frames) + " visible" +
             std::to_string(visible));
  }
  void removeSprite(int32_t z) override { log_.add("screen.remove:" + std::to_string(z)); }
  void moveSpriteTo(int32_t z, int32_t x, int32_t y) override {
    log_.add("screen.move:" + std::to_string(z) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void moveSpriteBy(int32_t z, int32_t dx, int32_t dy) override {
    log_.add("screen.moveBy:" + std::to_string(z) + " " + std::to_string(dx) + "," + std::to_string(dy));
  }
  void setSpriteOpacity(int32_t z, int32_t percent) override {
    log_.add("screen.opacity:" + std::to_string(z) + " " + std::to_string(percent));
  }
  void showSprite(int32_t z, bool redraw) override {
    log_.add("screen.show:" + std::to_string(z) + " " + std::to_string(redraw));
  }
  void hideSprite(int32_t z, bool redraw) override {
    log_.add("screen.hide:" + std::to_string(z) + " " + std::to_string(redraw));
  }
  // Only the keys of spriteRects hold a sprite, and nothing is shown.
  bool hasSprite(int32_t z) override { return spriteRects.count(z) != 0; }
  bool isSpriteVisible(int32_t) override { return false; }
  // Only the rectangle is filled in; the other fields of facts keep what the caller passed.
  bool spriteFacts(int32_t z, SpriteFacts& facts) override {
    auto it = spriteRects.find(z);
    if (it == spriteRects.end()) return false;
    facts.rect = it->second;
    return true;
  }
  void transition(int32_t type, int32_t amount, const DibImage*) override {
    log_.add("screen.transition:" + std::to_string(type) + " " + std::to_string(amount));
  }
  void invalidateSprite(int32_t z, bool redraw) override {
    log_.add("screen.invalidate:" + std::to_string(z) + " " + std::to_string(redraw));
  }
  void invalidate(const KTRect& r, bool redraw) override {
    log_.add("screen.invalidateRect:" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
             std::to_string(r.right) + "," + std::to_string(r.bottom) + " " + std::to_string(redraw));
  }
  void redraw() override { log_.add("screen.redraw"); }
  void redrawDirect() override { log_.add("screen.redrawDirect"); }
  // A stand-in picture of a few bytes.
  bool writeThumbnail(int32_t percent, KTFile& file) override {
    log_.add("screen.thumbnail:" + std::to_string(percent));
    // True only when all five bytes were written.
    return file.write("thumb", 5) == 5;
  }

  // The keys that hold a sprite, with its rectangle.
  std::map<int32_t, KTRect> spriteRects;

 private:
  CallLog& log_;
  std::mutex hookMutex;
  void (*hook)(void*) = nullptr;
  void* hookArgument = nullptr;
};

// The widget group: the select loop answers from a script of results, each with the widget it
// chose; past the script it leaves as an exit does, so a wait that asks for more ends.
class RecordingWidgets : public WidgetGroupControl, public WidgetHost {
 public:
  // The result select returns, and the widget selected() reports after that select.
  struct Pick {
    int32_t result;
    Widget* chosen = nullptr;
  };

  explicit RecordingWidgets(CallLog& log) : log_(log) {}
  void start() override { log_.add("widgets.start"); }
  void setWheelTargets(int32_t toward, int32_t away) override {
    log_.add("widgets.wheel:" + std::to_string(toward) + "," + std::to_string(away));
  }
  void startTimer(int32_t ms) override { log_.add("widgets.startTimer:" + std::to_string(ms)); }
  void cancelTimer() override { log_.add("widgets.cancelTimer"); }
  void updateHover() override { log_.add("widgets.updateHover"); }
  // With picks {{3, &w}}, the first select returns 3 and selected() gives &w; the second finds the
  // script empty and throws.
  int32_t select(bool waitVoiceEnd, bool waitSoundEnd) override {
    log_.add("widgets.select:" + std::to_string(waitVoiceEnd) + std::to_string(waitSoundEnd));
    if (picks.empty()) throw exitException(0);
    const Pick pick = picks.front();
    // Picks are taken from the front, so the vector's order is the order of the answers.
    picks.erase(picks.begin());
    chosen_ = pick.chosen;
    // chosen_ is set before the hook runs, so selected() inside onSelect already reports this
    // pick.
    if (onSelect) onSelect();
    return pick.result;
  }
  Widget* selected() override { return chosen_; }
  WidgetHost* host() override { return this; }
  // Both makers get this object as the widget's host.
  std::unique_ptr<Widget> makeChoice(const ChoiceBoxStyle& style, const KTString& text) override {
    return makeChoiceWidget(*this, style, text);
  }
  std::unique_ptr<Widget> makeItem(ItemKind kind, const KTString& name, int32_t x, int32_t y) override {
    return makeItemWidget(*this, kind, name, x, y);
  }
  bool runBacklog(const BacklogSource&) override { return false; }
  // The selection is forgotten too, so selected() returns null until the next select.
  void clearMembers() override {
    log_.add("widgets.clearMembers");
    members.clear();
    chosen_ = nullptr;
  }
  // Not logged; erase with remove drops every copy of the pointer.
  void removeMember(Widget* widget) override { members.erase(std::remove(members.begin(), members.end(), widget), members.end()); }
  void removeById(int32_t id) override { log_.add("widgets.removeById:" + std::to_string(id)); }

  // WidgetHost: members are listed, nothing is drawn.
  void addMember(Widget* widget, bool) override { members.push_back(widget); }
  // Widgets asking their host for a compositor or a game get null.
  ScreenCompositor* compositor() override { return nullptr; }
  MessageWindowOwner* game() override { return nullptr; }

  std::vector<Pick> picks;
  std::vector<Widget*> members;
  // Runs inside each select, after the pick is taken.
  std::function<void()> onSelect;

 private:
  CallLog& log_;
  Widget* chosen_ = nullptr;
};

class RecordingDebug : public DebugNotices {
 public:
  explicit RecordingDebug(CallLog& log) : log_(log) {}
  bool loaded() const override { return libraryLoaded; }
  void setCode(int32_t code, const KTString& text) override {
    char hex[16];
    // The code is logged in lowercase hex without a prefix: 255 gives "debug.code:ff", and -1,
    // through the unsigned cast, "ffffffff".
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    log_.add(std::string("debug.code:") + hex + " " + str(text));
  }
  void setReg(const KTString& name, const KTString& value, int32_t scope) override {
    log_.add("debug.reg:" + str(name) + "=" + str(value) + " " + std::to_string(scope));
  }
  void setTitle(const KTString& script) override { log_.add("debug.title:" + str(script)); }
  void reset() override { log_.add("debug.reset"); }
  void destroyWindow() override { log_.add("debug.destroyWindow"); }
  void setBackground(const KTString& name) override { log_.add("debug.background:" + str(name)); }
  void setBustup(int32_t index, const KTString* text) override {
    // A null text is logged as "null", so it is told apart from an empty one.
    log_.add("debug.bustup:" + std::to_string(index) + (text ? " " + str(*text) : " null"));
  }
  void setGlass(const KTString& first, const KTString& second, const KTString& third) override {
    log_.add("debug.glass:" + str(first) + "," + str(second) + "," + str(third));
  }
  // What loaded() reports; true unless the test changes it.
  bool libraryLoaded = true;

 private:
  CallLog& log_;
};

// A Game whose choice, slot, disc and movie entry points record their calls: CHOICE
// registers a choice and the waits clear them.
class RecordingGame : public Game {
 public:
  RecordingGame(CallLog& log, const GameLinks& links) : Game(links), log_(log) {}

  void commitScene(const KTString& effect, const KTString& time, const KTString& option) override {
    log_.add("commit:" + str(effect) + "," + str(time) + "," + str(option));
    // The hook runs after the entry is logged, so the entry comes before anything the hook logs.
    if (onCommit) onCommit();
  }
  void waitChoice() override {
    log_.add("waitChoice");
    // Resets the count that onChoiceTag raises: two CHOICE tags then a wait go 1, 2, then 0.
    choices().choiceCount = 0;
  }
  void waitSelect() override {
    log_.add("waitSelect");
    choices().choiceCount = 0;
  }
  void onChoiceTag(const KTString&) override {
    log_.add("choice");
    // Counts in the Game's own choices(), so code of Game that reads choiceCount sees the tags
    // seen so far.
    ++choices().choiceCount;
  }
  void onATag(const KTString& tagText) override { log_.add("A:" + str(tagText)); }
  void buildPictureLayer(PictureLayer& layer, int32_t z) override {
    log_.add("build:" + str(layer.fileName) + " z" + std::to_string(z));
  }
  bool loadSlot(int32_t slot) override {
    log_.add("loadSlot:" + std::to_string(slot));
    // Loads nothing and always reports success.
    return true;
  }
  int32_t requestDisc(const KTString* name) override {
    // A null name logs bare "requestDisc"; the answer is always 0.
    log_.add(std::string("requestDisc") + (name ? ":" + str(*name) : ""));
    return 0;
  }
  void endMovie() override { log_.add("endMovie"); }
  void onSystemTag(const KTString& tagText) override {
    log_.add("system:" + str(tagText));
    if (onSystem) onSystem();
  }

  // Run inside the entry points above, on the engine's thread.
  std::function<void()> onCommit;
  std::function<void()> onSystem;

 private:
  CallLog& log_;
};

// The window that owns the engine: posts and boxes are logged, sends answered with sendAnswer,
// or, with answerSends off, held as by a window thread that never gets to them.
class TestOwner : public EngineOwner {
 public:
  explicit TestOwner(CallLog& log) : log_(log) {}
  // A handle that names no window: the owner is only ever reached through this object.
  platform::WindowHandle windowHandle() const override { return platform::WindowHandle::fromValue(0x100000001); }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    // The message is logged in hex and the parameters in decimal.
    log_.add("owner.post:" + hex(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  }
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable& cancel) override {
    log_.add("owner.send:" + hex(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    // With answerSends on, the send returns sendAnswer at once.
    if (answerSends) return sendAnswer;
    platform::Waitable* const handles[] = {&cancel};
    // Nothing here ends this wait but the cancel waitable; once it is signalled the release is
    // logged and the send returns 0.
    platform::waitForMultipleObjects(handles, platform::kInfinite);
    log_.add("owner.sendReleased");
    return 0;
  }
  void hide() override { log_.add("owner.hide"); }
  void warpCursor(int32_t x, int32_t y) override {
    log_.add("owner.warp:" + std::to_string(x) + "," + std::to_string(y));
  }
  int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) override {
    log_.add("owner.box:" + str(text) + "|" + str(caption) + "|" + hex(flags));
    // IDOK unless the test stores another answer.
    return boxAnswer;
  }

  std::atomic<bool> answerSends{true};
  std::atomic<intptr_t> sendAnswer{1};
  std::atomic<int32_t> boxAnswer{platform::IDOK};

 private:
  // Sixteen characters hold the eight hex digits of any uint32_t and the terminator.
  static std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }
  CallLog& log_;
};

// A Game whose own entry points run, and whose scene commit, slot load, disc check and backlog
// screen record their calls.
class FlowGame : public Game {
 public:
  FlowGame(CallLog& log, const GameLinks& links) : Game(links), log_(log) {}

  void commitScene(const KTString& effect, const KTString& time, const KTString& option) override {
    log_.add("commit:" + str(effect) + "," + str(time) + "," + str(option));
  }
  void showBacklog() override { log_.add("showBacklog"); }
  bool loadSlot(int32_t slot) override {
    log_.add("loadSlot:" + std::to_string(slot));
    return true;
  }
  // Not logged; always 0.
  int32_t requestDisc(const KTString*) override { return 0; }

 private:
  CallLog& log_;
};

// A game folder (the current folder) with recording stand-ins for every linked part; the screens
// and the name entry are the caller's (null: none).
template <typename GameType>
class GameFolderTestWith : public ScriptFolderTest {
 protected:
  explicit GameFolderTestWith(ScreenControl* screens = nullptr, NameEntryControl* nameEntry = nullptr)
      : mainWindow(log, "main"),
        skipIndicator(log, "skip"),
        sound(log),
        compositor(log),
        widgets(log),
        debug(log),
        game(log, GameLinks{&debug, &mainWindow, &skipIndicator, &sound, &compositor, &widgets, nullptr, screens,
                             nameEntry}) {}
  // The engine thread must end before the stand-ins it calls go.
  void TearDown() override {
    game.stop();
    ScriptFolderTest::TearDown();
  }

  // Loads the script text as "Script\test.txt".
  void loadScript(const std::string& text) {
    // The file is written before the load, so the script read is exactly this text.
    write("Script/test.txt", text);
    game.scriptHolder().script().load(kt("Script\\test.txt"));
  }

  // Steps until the script ends (at most limit steps); the results in order.
  std::vector<int32_t> run(int limit = 100) {
    // Each step's result is kept; a 0 ends the loop and stays as the last element. Steps returning
    // 1, 1, 0 give {1, 1, 0}; if limit steps pass without a 0, the vector holds limit entries and
    // none is 0.
    std::vector<int32_t> results;
    while (limit-- > 0) {
      results.push_back(game.stepCommand());
      if (results.back() == 0) break;
    }
    return results;
  }

  CallLog log;
  RecordingWindow mainWindow;
  RecordingWindow skipIndicator;
  RecordingSound sound;
  RecordingCompositor compositor;
  RecordingWidgets widgets;
  RecordingDebug debug;
  // Declared last, so the parts it links to already exist when it is built, and it is destroyed
  // before any of them.
  GameType game;
};

using GameFolderTest = GameFolderTestWith<RecordingGame>;
