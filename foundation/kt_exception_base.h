// The base of the exception family (kt_exception.h): a code and nothing else, so that the
// string type below the family can raise it.
#pragma once

#include <cstdint>

class KTException {
 public:
  explicit KTException(int32_t code) : code_(code) {}
  virtual ~KTException();  // in kt_exception.cpp

  int32_t code() const { return code_; }

 private:
  int32_t code_;
};
