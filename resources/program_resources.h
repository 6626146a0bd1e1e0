// The resources of the two programs (player.txt and updater.txt beside this file), built into
// them: menu 104 and accelerator table 103 of the player, its dialog templates 106 to 114, and
// template 102 of the updater.
#pragma once

#include <memory>
#include <string_view>

#include "platform/dialog/resources.h"

namespace resources {

// The text forms, UTF-8.
std::string_view playerText();
std::string_view updaterText();

// The parsed resources; they are built into the programs, so a fault in them is a fault of the
// build and raises std::logic_error with the line.
std::shared_ptr<const platform::Resources> playerResources();
std::shared_ptr<const platform::Resources> updaterResources();

// Makes them the running program's module resources.
void installPlayerResources();
void installUpdaterResources();

}  // namespace resources
