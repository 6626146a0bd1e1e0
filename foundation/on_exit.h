// Runs a function when the scope ends, whichever way it ends (a return, an exception): the
// guard of what a wait or an effect must give back.
#pragma once

#include <utility>

template <typename F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};
