// Builds the sample game's folder from its sources: the scripts and layout files of games/demo,
// written as code page 932 (the sources are UTF-8), any other file as it is, the pictures,
// drawn here, the sounds of tools/demo_sounds and the opening movie, made here.
#pragma once

#include <string>

namespace demo_game {

// Writes the game folder into outFolder (created when missing) from the sources in
// sourceFolder. False, with the reason in error, when a file cannot be read or written or a
// text does not convert.
bool build(const std::string& sourceFolder, const std::string& outFolder, std::string& error);

// Draws the pictures alone into outFolder: CG\ holds the backgrounds, Data\ the frames.
bool drawPictures(const std::string& outFolder, std::string& error);
// Encodes the opening movie into outFolder's MOVIE folder (which must exist).
bool writeMovie(const std::string& outFolder, std::string& error);
// Draws the ending's pictures with text into outFolder's CG folder (which must exist): the
// staff roll and the end screen.
bool drawEndingPictures(const std::string& outFolder, std::string& error);
// Draws the backlog screen's side panel and buttons into outFolder's Data folder (which must
// exist).
bool drawBacklogPictures(const std::string& outFolder, std::string& error);

}  // namespace demo_game
