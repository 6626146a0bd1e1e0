#include "resources/program_resources.h"

#include <stdexcept>
#include <string>

namespace resources {

namespace {

std::shared_ptr<const platform::Resources> parse(std::string_view text, const char* name) {
  std::string error;
  std::shared_ptr<const platform::Resources> parsed = platform::parseResources(text, &error);
  if (!parsed) throw std::logic_error(std::string(name) + ": " + error);
  return parsed;
}

}  // namespace

std::shared_ptr<const platform::Resources> playerResources() {
  static const std::shared_ptr<const platform::Resources> parsed = parse(playerText(), "player.txt");
  return parsed;
}

std::shared_ptr<const platform::Resources> updaterResources() {
  static const std::shared_ptr<const platform::Resources> parsed = parse(updaterText(), "updater.txt");
  return parsed;
}

void installPlayerResources() { platform::setModuleResources(playerResources()); }
void installUpdaterResources() { platform::setModuleResources(updaterResources()); }

}  // namespace resources
