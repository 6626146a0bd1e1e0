// KTRegKey: an open registry key, closed on destruction.
#pragma once

#include "foundation/kt_string.h"
#include "platform/registry/registry.h"

class KTRegKey {
 public:
  KTRegKey() = default;
  KTRegKey(const KTRegKey&) = delete;
  KTRegKey& operator=(const KTRegKey&) = delete;
  virtual ~KTRegKey();

  // Closes a held key first. With create: creates or opens root\subKey and returns true only when
  // the key already existed (a key made now is held, yet the result is false). Without create:
  // opens it and returns whether a key is now held.
  bool open(platform::RegistryRoot root, const char* subKey, bool create);
  // Reads the value into out's own buffer with out's capacity as the room (callers make room
  // first); out keeps its text when there is no key or the value does not fit.
  void readString(const char* valueName, KTString& out);
  void close();

  bool isOpen() const { return key_.isOpen(); }
  // The open key, for the callers that read and write values themselves.
  platform::RegistryKey& handle() { return key_; }
  const platform::RegistryKey& handle() const { return key_; }

 private:
  platform::RegistryKey key_;
};
