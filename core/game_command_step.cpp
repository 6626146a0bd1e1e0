// The command step: one record of the script per call, handed to the handler of its tag.
#include "core/game.h"
#include "scenario/tag_table.h"
#include "foundation/game_settings.h"
#include "foundation/kt_critical_section.h"
#include "foundation/kt_error_box.h"

// 1 go on, 0 the game is over (END, or the end of the script with no choice pending). Engine
// thread only.
int32_t Game::stepCommand() {
  variables_.applyRequested();

  // A click ended a skip that drew nothing: bring the stage that was staged meanwhile in.
  if (!skipping && skip_.withoutDrawing) {
    endSkip();
    commitSceneWithFade();
  }

  bool unread;
  {
    KTScopedLock lock(scriptHolder_.criticalSection());
    const ScriptFile& script = scriptHolder_.script();
    const uint32_t index = script.currentIndex();
    unread = index >= script.readFlags().size() || script.readFlags()[index] == 0;
  }
  if (unread && GameSettings::SkipMessage == 0) {
    // Skipping stops in front of the first record never read.
    skipping = false;
    stopEffectsAtNextCommand = false;
    if (skip_.withoutDrawing) {
      endSkip();
      commitSceneWithFade();
    }
  }
  if (stopEffectsAtNextCommand) {
    if (SoundControl* sound = links_.sound) {
      sound->stopVoiceChannel();
      for (int32_t slot = 0; slot < 4; ++slot) sound->stopSe(slot);
    } else {
      reportNotSupported("sound");
    }
    stopEffectsAtNextCommand = false;
  }

  int32_t code = 0;
  bool fetched;
  KTString text;
  {
    KTScopedLock lock(scriptHolder_.criticalSection());
    fetched = scriptHolder_.nextToken(code);
    if (fetched) text = scriptHolder_.currentTokenText();
  }

  if (!fetched) {
    // The end of the script: registered choices still open (and jump elsewhere).
    if (choices_.choiceCount != 0) {
      waitChoice();
      return 1;
    }
    // Out of script without its END: the program's last word says why.
    noteScriptEnd();
    return 0;
  }

  if (links_.debug) links_.debug->setCode(code, text);

  // Once options are registered, the first record that adds none opens the choice wait in
  // its place; a WIPE may still show the stage first.
  if (choices_.choiceCount != 0 && code != kTagChoice && code != kTagSelect && code != kTagWipe) {
    waitChoice();
    return 1;
  }

  switch (code) {
    case kTagBackground: onBackgroundTag(text); break;
    case kTagBustup: onBustupTag(text); break;
    case kTagGlass:
    case kTagLayer: onLayerTag(text); break;
    case kTagWipe: onWipeTag(text); break;
    case kTagAnim: onAnimTag(text); break;
    case kTagScroll: onScrollTag(text); break;
    case kTagClear: clearStage(); break;
    case kTagQuake: onQuakeTag(text); break;
    case kTagAsynchronous: onAsynchronousTag(text); break;
    case kTagWait: onWaitTag(text); break;
    case kTagA: {
      // The record after the A tag counts as read; the position stays. Stepping back only
      // when the take moved keeps a final A tag from running again for ever.
      {
        KTScopedLock lock(scriptHolder_.criticalSection());
        int32_t next = 0;
        if (scriptHolder_.nextToken(next)) scriptHolder_.previousToken(next);
      }
      onATag(text);
      break;
    }
    case kTagChoice: onChoiceTag(text); break;
    case kTagSelect: waitSelect(); break;
    case kTagBox: onBoxTag(text); break;
    case kTagCalc: onCalcTag(text); break;
    case kTagEnd: return 0;
    case kTagSystem: onSystemTag(text); break;
    case kTagNameEntry: onNameEntryTag(text); break;
    case kTagSave: onSaveTag(text); break;
    case kTagLoad: onLoadTag(text); break;
    case kTagDisc: onDiscTag(text); break;
    case kTagSound: onSoundTag(text); break;
    case kTagBgm: onBgmTag(text); break;
    case kTagSe: onSeTag(text); break;
    case kTagVoice: onVoiceTag(text); break;
    case kTagMovie: onMovieTag(text); break;
    case kTagMarker:
    case kTagImg: break;
    default:
      // Message text and the tags the renderer reads inside it.
      if (isTextClassCode(code)) {
        if (MessageWindowControl* window = links_.mainWindow) {
          window->appendText(text, false);
        } else {
          reportNotSupported("message text");
        }
      }
      break;
  }
  return 1;
}

// Notes for the program's last word why the script ran out without its END tag: no script
// named, one that could not be read or is empty, or one that ended early.
void Game::noteScriptEnd() {
  KTString fault;
  {
    KTScopedLock lock(scriptHolder_.criticalSection());
    const ScriptFile& script = scriptHolder_.script();
    if (script.name().isEmpty()) {
      fault.assign("game.ini: names no script to start; the folder holds no game");
    } else if (script.tokens().empty()) {
      fault.format("%s: the script cannot be read or is empty", script.name().text());
    } else if (script.missingLabel().isEmpty()) {
      fault.format("%s: the script ends without <END>", script.name().text());
    } else {
      fault.format("%s: the script ends without <END>, after a jump to the label %s that it does not hold",
                   script.name().text(), script.missingLabel().text());
    }
  }
  noteEndingFault(fault);
}
