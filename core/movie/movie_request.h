// The last movie request (not saved) and the movie that plays. The engine thread writes the
// request before it posts it to the window and does not touch it while it is paused for the
// movie. The window's thread numbers each movie it starts; the engine asks a movie to end by
// its number, so a request outlived by its movie ends no other.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/kt_string.h"

struct MovieRequest {
  KTString file;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t skippable = 0;
  // The number of the movie the window's thread plays (0 while none does), and the movie the
  // engine asked to end (0 for none).
  std::atomic<uint32_t> open{0};
  std::atomic<uint32_t> endRequested{0};

  // Window thread: a movie started, numbered after the last (never 0).
  void noteStarted() {
    if (++started_ == 0) started_ = 1;
    open = started_;
  }
  // Window thread: no movie plays and no end is asked.
  void noteEnded() {
    open = 0;
    endRequested = 0;
  }
  // Window thread: takes the end request; true when it was for the movie that plays.
  bool takeEndRequest() {
    const uint32_t asked = endRequested.exchange(0);
    return asked != 0 && asked == open;
  }
  // Engine thread: asks the movie that plays to end; false when none plays.
  bool askEnd() {
    const uint32_t movie = open;
    if (movie == 0) return false;
    endRequested = movie;
    return true;
  }

 private:
  uint32_t started_ = 0;
};
