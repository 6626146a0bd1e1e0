#include "scenario/engine_owner.h"

#include "foundation/kt_exception.h"

KTString errorBoxText(const KTErrorException& error) {
  KTString text;
  // "エラーが発生しました。\nCode 0x%x :%s"
  text.format("\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\nCode 0x%x :%s",
              static_cast<unsigned>(error.code()), error.message().text());
  return text;
}
