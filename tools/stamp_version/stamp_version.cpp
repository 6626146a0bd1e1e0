// stamp_version PROGRAM VERSION: ends a program file with the version record that readFileVersion
// reads (foundation/file_version.h), in place of the one it ends with already. The build runs it
// on both programs after each link, so the settings dialog's version page and the updater see the
// project's version. A loader ignores the bytes past an executable's sections; `strip` and
// `objcopy` rewrite the file from its sections and drop them, so a stripped program is stamped
// again.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "foundation/file_version.h"
#include "platform/files/file_info.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stamp_version PROGRAM VERSION\n");
    return 2;
  }
  const std::string version = argv[2];
  const std::string record = fileVersionRecord(version);
  if (record.empty()) {
    std::fprintf(stderr, "stamp_version: a version has 1 to %u bytes\n", kMaxFileVersionBytes);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(argv[1], ec);
  const uintmax_t size = ec ? 0 : std::filesystem::file_size(program, ec);
  if (ec) {
    std::fprintf(stderr, "stamp_version: %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  KTString stamped;
  readFileVersion(platform::programPath(program.string()).c_str(), stamped);
  if (!stamped.isEmpty()) std::filesystem::resize_file(program, size - fileVersionRecord(stamped.view()).size(), ec);
  std::ofstream out(program, std::ios::binary | std::ios::app);
  if (ec || !out.write(record.data(), static_cast<std::streamsize>(record.size())) || !out.flush()) {
    std::fprintf(stderr, "stamp_version: %s cannot be stamped\n", argv[1]);
    return 1;
  }
  return 0;
}
