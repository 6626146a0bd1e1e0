/*
 * Builds the real parts a Game runs on over one compositor. The constructor gives each message
 * window link a setup callback that configures its window when the link calls it. links() then
 * hands the Game pointers to those links, and bind() makes the text and select owners for the Game
 * and passes them to the links. Call links() before bind(): bind() reads the sound pointer that
 * links() stores. Both must come before the Game starts up.
 */
#include "core/game_parts.h"

#include "graphics/z_keys.h"

GameParts::GameParts(ScreenCompositor& screen)
    : screen(screen),
      screenLink_(screen),
      mainLink_(mainWindow,
                [this](MessageWindow& window, const KTString& face) {
                  // Box layout 0 of "TEXTBOX.INI", keeping a backlog.
                  static const TextBoxStyle none;
                  // Before bind() there is no game, so the style falls back to a
                  // default-constructed one and the text owner is null.
                  window.setupFromStyle(&this->screen, textOwner_.get(), game_ ? game_->profile().boxStyles[0] : none);
                  window.backlogRecording = 1;
                  window.setFont(-1, face.text());
                }),
      skipLink_(skipIndicator,
                [this](MessageWindow& window, const KTString& face) {
                  // A small plain box in the middle of the screen, drawn at once.
                  window.setup(&this->screen, textOwner_.get(), zkey::kSkipIndicatorText, zkey::kSkipIndicatorFrame,
                               330, 270, 160, 60, 4, 4, nullptr, 0, 0, MessageWindow::kDefaultTransparency);
                  window.textSpeedOn = 0;
                  window.delayActive = 0;
                  // Kept out of the backlog, unlike the main window, which records with 1.
                  window.backlogRecording = 0;
                  window.setFont(-1, face.text());
                }),
      groupLink_(group) {}

// The group's timer thread ends before the windows and owners go.
GameParts::~GameParts() { group.stop(); }

GameLinks GameParts::links(SoundControl* sound, DebugNotices* debug) {
  sound_ = sound;
  GameLinks links{debug, &mainLink_, &skipLink_, sound, &screenLink_, &groupLink_};
  links.nameEntry = &nameEntryLink_;
  return links;
}

void GameParts::bind(Game& game) {
  game_ = &game;
  // The text owner must exist first, because the select owner and both links' setEngine take its
  // pointer.
  textOwner_ = std::make_unique<GameTextOwner>(game, &mainWindow, group);
  // Gets whatever sound links() stored, or null if links() was given none.
  selectOwner_ = std::make_unique<GameSelectOwner>(game, &screen, textOwner_.get(), &mainLink_, sound_);
  mainLink_.setEngine(&screen, textOwner_.get());
  skipLink_.setEngine(&screen, textOwner_.get());
  groupLink_.setOwner(selectOwner_.get());
}
