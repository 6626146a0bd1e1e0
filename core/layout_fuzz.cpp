// The layout files of a game folder and the voice sections of "game.ini", from outside, as the
// engine uses them. The input is "TEXTBOX.INI", "CHOICE.INI", "ALIGN.INI" and "game.ini", cut
// at NUL bytes. On a real compositor, message windows and widget group: the main message window
// is set up from box 0 and shows a message; each named place of the alignments stands a
// bust-up (a small picture of the folder), which the commit builds; the BOX tag sets the
// window up under the first character and from every box; five text choices are laid out by
// the choice boxes and shown. The voice classes go into "save.dat" and back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "core/game_parts.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/save_stream.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "platform/testing/scoped_temp_folder.h"

namespace {

constexpr int kBustups = 5;

// A 4 x 4 24-bit BMP for the body part of every character.
std::string smallPicture() {
  std::string bmp = "BM";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint16_t v) {
    bmp += static_cast<char>(v & 0xFF);
    bmp += static_cast<char>(v >> 8);
  };
  u32(54 + 48);
  u32(0);
  u32(54);
  u32(40);
  u32(4);
  u32(4);
  u16(1);
  u16(24);
  u32(0);
  u32(48);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  bmp += std::string(48, '\x7f');
  return bmp;
}

// The game folder, the current folder for the whole run and removed at its end.
bool enterGameFolder() {
  static platform::ScopedTempFolder folder;
  for (int i = 0; i < kBustups; ++i) {
    const std::filesystem::path character = std::filesystem::path("CG") / ("c" + std::to_string(i));
    std::filesystem::create_directories(character);
    std::ofstream(character / "b.bmp", std::ios::binary) << smallPicture();
  }
  skipFileOpenErrors = 1;
  return true;
}

KTString kt(std::string_view s) { return KTString(s.data(), static_cast<int32_t>(s.size())); }

struct Rig {
  Rig() : parts(screen), game(parts.links()) {
    backBuffer.create(800, 600, 24);
    screen.start(nullptr, &backBuffer);
    parts.bind(game);
    game.createEvents();
    game.loadEvent.create(true, false);
  }
  ~Rig() {
    game.stop();
    screen.stop();
  }
  DibSurface backBuffer;
  ScreenCompositor screen;
  GameParts parts;
  Game game;
};

}  // namespace

// The font library loses a few blocks while it reads the system's configuration, once; its
// frames carry no frame pointers, so the leak is told by the library alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = enterGameFolder();
  (void)ready;
  // A new game for every input: nothing of one input stays for the next.
  Rig rig;
  Game& game = rig.game;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  size_t from = 0;
  for (std::string_view& part : parts) {
    if (from > input.size()) break;
    const size_t end = input.find('\0', from);
    part = input.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    from = end == std::string_view::npos ? input.size() + 1 : end + 1;
  }

  parseTextBoxStyles(kt(parts[0]), game.profile().boxStyles);
  parseChoiceBoxStyles(kt(parts[1]), game.profile().choiceBoxStyles);
  game.stage().alignments().clear();
  game.stage().parseAlignments(kt(parts[2]));
  game.profile().voiceClasses.clear();
  game.profile().testVoices.clear();
  GameProfile::parseVoiceSections(kt(parts[3]), game.profile().voiceClasses, game.profile().testVoices);

  // The start-up's windows, and a message in the main one.
  game.clearStage();
  game.resetTextWindows();
  rig.parts.mainWindow.appendText(KTString("\x82\xa0\x82\xa2 text that wraps along the box", -1), true);

  // A bust-up at every named place, the first one default; the commit builds them.
  std::vector<KTString> places{KTString("default", -1)};
  for (const auto& [name, offset] : game.stage().alignments()) {
    if (places.size() < kBustups) places.push_back(name);
  }
  for (size_t i = 0; i < places.size(); ++i) {
    KTString tag("<BUSTUP name=\"c", -1);
    tag.append(std::to_string(i).c_str());
    tag.append("\" body=\"b\" x=\"400\" align=\"");
    tag.append(places[i].text());
    tag.append("\">");
    game.onBustupTag(tag);
  }
  game.skipping = true;  // the commit shows the scene at once
  game.commitScene(KTString("fade", -1), KTString(), KTString());

  // The box under the first character, then every box.
  game.onBoxTag(KTString("<BOX name=\"c0\">", -1));
  for (int32_t n = 1; n <= kTextBoxStyles; ++n) {
    KTString tag("<BOX type=\"", -1);
    tag.append(std::to_string(n % kTextBoxStyles).c_str());
    tag.append("\">");
    game.onBoxTag(tag);
  }
  rig.parts.mainWindow.appendText(KTString("again", -1), true);

  // Five text choices laid out by the choice boxes.
  for (int i = 0; i < kChoiceBoxStyles; ++i) {
    game.addChoice(KTString("#c", -1), KTString("\x91\x49\x91\xf0 choice", -1), KTString(), KTString(), KTString(),
                   KTString());
  }
  game.attachItems();
  game.removeItems(false);

  // The voice classes' values through "save.dat": the same classes read them back.
  std::vector<int32_t> values;
  for (VoiceClass& c : game.profile().voiceClasses) {
    values.push_back(c.value);
  }
  std::vector<uint8_t> image(1 << 16);
  KTFile out;
  out.openImage(image.data(), static_cast<uint32_t>(image.size()));
  game.writeSystemData(out);
  const uint32_t written = static_cast<uint32_t>(image.size()) - out.bytesLeft();
  for (VoiceClass& c : game.profile().voiceClasses) c.value = ~c.value;
  KTFile in;
  in.openImage(image.data(), written);
  game.readSystemData(in);
  if (written < image.size() && game.saveData().systemDataDamaged()) std::abort();
  for (size_t i = 0; i < values.size() && written < image.size(); ++i) {
    if (game.profile().voiceClasses[i].value != values[i]) std::abort();
  }
  return 0;
}
