#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "updater/updater.h"

void readPakVersion(const char* path, KTString& out) {
  skipFileOpenErrors = 1;
  KTFile file;
  if (file.open(path, 0)) {
    KTPakHeader header;
    readPakHeader(file, header);
    out.appendFormat("%u", header.version);
  }
  skipFileOpenErrors = 0;
  file.close();
}
