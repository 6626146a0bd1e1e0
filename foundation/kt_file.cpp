#include "foundation/kt_file.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/error/last_error.h"
#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/files/find_files.h"
#include "platform/files/path_mapping.h"
#include "platform/files/thread_scratch.h"

std::vector<KTString> archiveSearchPaths;
std::atomic<int32_t> skipFileOpenErrors{0};

namespace {

// "ファイル %s が開けません。"
constexpr char kCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s \x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "読み込みエラー"
constexpr char kReadError[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83\x47\x83\x89\x81\x5b";
// "ファイル %s が開けませんでした。"
constexpr char kCouldNotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b %s "
    "\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

const char* streamMode(int32_t mode) {
  switch (mode & 3) {
    case 1:
      return "w+b";
    case 2:
      return "a+b";
    default:
      return "rb";
  }
}

// Offset of the first "*" (never a trail byte), or npos.
size_t findWildcard(std::string_view path) {
  // The first "*" byte, when only ASCII stands before it (the common case): no lead byte
  // before it can take it as its pair.
  const size_t star = path.find('*');
  if (star == std::string_view::npos || platform::isAscii(path.substr(0, star))) return star;
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (c == '*') return i;
    i = c < 0x80 ? i + 1 : platform::nextCharOffset(path, i);  // ASCII, the common case, at once
  }
  return std::string_view::npos;
}

// Empties a text and keeps its room.
void empty(KTString& text) {
  if (text.data() == nullptr) return;
  if (text.length() == 0 && text.data()[0] == 0 && text.cursor() == text.data()) return;  // empty already
  text.data()[0] = 0;
  text.takeLengthFromText();
}

bool holds(const KTString& text, const char* p) {
  return text.data() != nullptr && p >= text.data() && p <= text.data() + text.capacity();
}

// The texts of the last KTFile this thread destroyed, for its next one: files are opened by the
// hundred, each by a new object, and texts of their own would cost two allocations an open.
struct SpareTexts {
  KTString path, requested;
  bool kept = false;
};
thread_local bool spareTextsGone = false;  // trivially destroyed: readable to the thread's end
struct SpareTextsHolder {
  SpareTexts texts;
  ~SpareTextsHolder() { spareTextsGone = true; }
};
SpareTexts* spareTexts() {
  if (spareTextsGone) return nullptr;
  thread_local SpareTextsHolder holder;
  return &holder.texts;
}

struct FoundTag;
struct HostPathTag;

}  // namespace

KTFile::KTFile() {
  if (SpareTexts* spare = spareTexts(); spare != nullptr && spare->kept) {
    path_ = std::move(spare->path);
    requested_ = std::move(spare->requested);
    spare->kept = false;
  }
}

KTFile::~KTFile() {
  close();
  if (SpareTexts* spare = spareTexts(); spare != nullptr && !spare->kept && path_.data() && requested_.data()) {
    empty(path_);
    empty(requested_);
    spare->path = std::move(path_);
    spare->requested = std::move(requested_);
    spare->kept = true;
  }
}

void KTFile::close() {
  if (stream_.isOpen()) {
    releaseArchiveStream();
    stream_.close();
    empty(path_);
  }
  archive_.reset();
  ownedImage_.reset();
  image_ = nullptr;
  imageLength_ = 0;
  cursor_ = 0;
  memoryMode_ = false;
  inArchive_ = false;
  packed_ = false;
  base_ = 0;
  // As a new entry, without making one (a field added to the entry is reset here too).
  static_assert(sizeof(KTPakEntry) == sizeof(KTString) + 4 * sizeof(uint32_t));
  entry_.name.clear();
  entry_.offset = entry_.size = entry_.packed = entry_.packedSize = 0;
}

void KTFile::openImage(uint8_t* image, uint32_t length) {
  close();
  image_ = image;
  imageLength_ = length;
  memoryMode_ = true;
}

void KTFile::openImage(std::unique_ptr<uint8_t[]> image, uint32_t length) {
  openImage(image.get(), length);
  ownedImage_ = std::move(image);
}

bool KTFile::openStream(const char* path, int32_t mode) {
  inArchive_ = false;
  packed_ = false;
  base_ = 0;
  return stream_.open(path, streamMode(mode));
}

bool KTFile::openHostStream(const std::string& hostPath, int32_t mode, const platform::FoundIn& in) {
  inArchive_ = false;
  packed_ = false;
  base_ = 0;
  return stream_.openHost(hostPath, streamMode(mode), in);
}

bool KTFile::lookUp(const KTString& requested, int32_t mode, uint32_t& failure) {
  const std::string_view req = requested.view();
  const size_t star = findWildcard(req);
  if (star != std::string_view::npos) {
    platform::ThreadScratch<platform::FoundName, FoundTag> f;
    if (platform::findFirstFile(req, *f)) {
      // Cut where the search cut the pattern (at either separator): the match is opened in the
      // folder it was found in. Folder part and name put together first: the path field is
      // then written once.
      f->name.insert(0, req.data(), f->folderLength);
      path_.assign(f->name.data(), static_cast<int32_t>(f->name.size()));
      // The search ends at the first file, whether or not it opens. A name spelled as on disk
      // is what the path names; another spelling is looked up as the programs name it.
      const bool opened =
          f->spelledAsOnDisk ? openHostStream(f->hostPath, mode, f->in) : openStream(path_.text(), mode);
      f->in.reset();  // the folder's index is not kept alive by the scratch
      if (opened) return true;
      failure = platform::lastError();
      return false;
    }
    // No match or only folders (2), or no such folder (3).
    failure = platform::lastError();
    path_.assign(req.data(), static_cast<int32_t>(star));
    return lookUpInArchives(path_.text());
  }

  path_.assign(requested);
  const bool writes = (mode & 3) == 1 || (mode & 3) == 2;
  platform::ThreadScratch<std::string, HostPathTag> hostPath;
  platform::FoundIn in;
  const bool exists = platform::exists(req, *hostPath, &in);
  if (exists || writes) {
    // An existing file's folder exists: only a new file may need its folders made. The folder
    // part is what lies before the last backslash.
    const size_t sep = exists ? std::string_view::npos : lastBackslash(req);
    if (sep != std::string_view::npos && sep > 0) {
      const KTString folder(req.data(), static_cast<int32_t>(sep));
      if (platform::fileAttributes(folder.view()) == platform::kInvalidAttributes) createDirectories(folder.text());
    }
    // What exists is opened where the look-up found it, without looking it up again.
    if (exists ? openHostStream(*hostPath, mode, in) : openStream(req.data(), mode)) return true;
    failure = platform::lastError();
    return false;
  }
  failure = platform::lastError();
  return lookUpInArchives(req.data());
}

bool KTFile::lookUpInArchives(const char* nameText) {
  const KTString name(nameText, -1);  // may be this object's own path field
  const KTString requested(requested_);  // an archive's own open replaces it
  bool found = openInCurrentFolderArchives(name.text());
  for (size_t i = 0; !found && i < archiveSearchPaths.size(); ++i) {
    found = openInArchives(archiveSearchPaths[i].text(), name.text());
  }
  requested_.assign(requested);
  return found;
}

bool KTFile::open(const char* pathText, int32_t mode) {
  if (pathText == nullptr) pathText = "";
  // A text of this object's own is copied first: the close and the look-up replace it.
  KTString own;
  if (holds(path_, pathText) || holds(requested_, pathText) || holds(entry_.name, pathText)) {
    own.assign(pathText, -1);
    pathText = own.text();
  }
  for (;;) {
    close();
    // The path field is written by the look-up, once it knows what the name opens.
    requested_.assign(pathText, -1);
    uint32_t failure = platform::kErrorFileNotFound;
    if (lookUp(requested_, mode, failure)) return true;

    if (skipFileOpenErrors.load() != 0) {
      platform::setLastError(failure);
      return false;
    }
    // The box may run code that opens files; a retry looks up the request as it was.
    own.assign(requested_);
    pathText = own.text();
    KTString text;
    text.format(kCannotOpen, own.text());
    const int answer = platform::messageBox(mainWindowHandle.load(), text.text(), kReadError,
                                            platform::MB_ABORTRETRYIGNORE | platform::MB_TOPMOST);
    if (answer == platform::IDRETRY) continue;
    if (answer == platform::IDABORT) {
      KTString message;
      message.format(kCouldNotOpen, own.text());
      throw KTErrorException(static_cast<int32_t>(failure), message);
    }
    platform::setLastError(failure);
    return false;
  }
}

uint32_t KTFile::size() {
  if (memoryMode_) return imageLength_;
  if (!stream_.isOpen()) return 0;
  if (inArchive_) return entry_.size;
  return static_cast<uint32_t>(stream_.size().value_or(0));
}

uint64_t KTFile::bytesLeft() {
  if (memoryMode_) return cursor_ >= 0 && cursor_ < imageLength_ ? imageLength_ - static_cast<uint64_t>(cursor_) : 0;
  if (!stream_.isOpen()) return 0;
  const int64_t pos = stream_.tell();
  if (pos < 0) return 0;
  const uint64_t end = inArchive_ ? base_ + entry_.size : stream_.size().value_or(0);
  return static_cast<uint64_t>(pos) < end ? end - static_cast<uint64_t>(pos) : 0;
}

uint32_t KTFile::read(uint32_t len, void* dst) {
  if (memoryMode_) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, bytesLeft()));
    if (n > 0) std::memcpy(dst, image_ + cursor_, n);
    cursor_ += n;
    return n;
  }
  if (!stream_.isOpen()) return 0;
  if (inArchive_) len = static_cast<uint32_t>(std::min<uint64_t>(len, bytesLeft()));
  return static_cast<uint32_t>(stream_.read(dst, len));
}

uint32_t KTFile::skip(uint32_t len) {
  if (memoryMode_) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(len, bytesLeft()));
    cursor_ += n;
    return n;
  }
  // Through a scratch buffer: seeks differ between disk files and archive entries.
  char scratch[4096];
  uint32_t done = 0;
  while (done < len) {
    const uint32_t n = read(std::min<uint32_t>(len - done, sizeof scratch), scratch);
    if (n == 0) break;
    done += n;
  }
  return done;
}

uint32_t KTFile::write(const void* src, uint32_t len) {
  if (memoryMode_) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, bytesLeft()));
    if (n > 0) std::memcpy(image_ + cursor_, src, n);
    cursor_ += n;
    return n;
  }
  if (!stream_.isOpen()) return 0;
  const size_t n = stream_.write(src, len);
  if (n < len) throwWriteFailed();
  return static_cast<uint32_t>(n);
}

uint32_t KTFile::copyFrom(KTFile& source, uint32_t len) {
  if (!memoryMode_ && stream_.isOpen() && !source.memoryMode_ && source.stream_.isOpen()) {
    if (source.inArchive_) len = static_cast<uint32_t>(std::min<uint64_t>(len, source.bytesLeft()));
    const std::optional<size_t> n = stream_.copyFrom(source.stream_, len);
    if (!n) throwWriteFailed();
    return static_cast<uint32_t>(*n);
  }
  constexpr uint32_t kBuffer = 65536;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBuffer]);
  uint32_t done = 0;
  while (buffer && done < len) {
    const uint32_t n = source.read(std::min(kBuffer, len - done), buffer.get());
    if (n == 0) break;
    write(buffer.get(), n);
    done += n;
  }
  return done;
}

bool KTFile::sync() { return !memoryMode_ && !inArchive_ && stream_.isOpen() && stream_.sync(); }

void KTFile::startWriteBack() {
  if (!memoryMode_ && !inArchive_ && stream_.isOpen()) stream_.startWriteBack();
}

int32_t KTFile::seek(int64_t offset, int32_t origin) {
  if (memoryMode_) {
    cursor_ = offset;
    return 0;
  }
  if (!stream_.isOpen()) return -1;
  if (inArchive_) return offset >= 0 && stream_.seek(static_cast<int64_t>(base_) + offset, SEEK_SET) ? 0 : -1;
  return stream_.seek(offset, origin) ? 0 : -1;
}

int32_t KTFile::getFileTimes(platform::FileTime* creation, platform::FileTime* lastAccess,
                             platform::FileTime* lastWrite) {
  if (!stream_.isOpen()) return 1;
  if (auto t = stream_.times()) {
    if (creation != nullptr) *creation = platform::fileTimeToLocal(t->creation);
    if (lastAccess != nullptr) *lastAccess = platform::fileTimeToLocal(t->lastAccess);
    if (lastWrite != nullptr) *lastWrite = platform::fileTimeToLocal(t->lastWrite);
  }
  return 1;
}

int32_t KTFile::setFileTimes(const platform::FileTime* creation, const platform::FileTime* lastAccess,
                             const platform::FileTime* lastWrite) {
  if (!stream_.isOpen()) return 1;
  platform::FileTimes now;
  if (auto t = stream_.times()) now = *t;
  if (creation != nullptr) now.creation = platform::localToFileTime(*creation);
  if (lastAccess != nullptr) now.lastAccess = platform::localToFileTime(*lastAccess);
  if (lastWrite != nullptr) now.lastWrite = platform::localToFileTime(*lastWrite);
  return stream_.setTimes(now) ? 1 : 0;
}

void addSearchPath(const char* folder) { archiveSearchPaths.emplace_back(folder, -1); }

bool pathExists(const char* path) {
  if (path == nullptr) return false;
  if (path[0] != 0 && path[0] != '\\' && path[1] == ':') {
    const char root[] = {path[0], ':', '\\', 0};
    if (!platform::volumeInformation(root)) return false;
  }
  return platform::fileAttributes(path) != platform::kInvalidAttributes;
}

bool fileExists(const char* path) {
  return path != nullptr && platform::fileAttributes(path) != platform::kInvalidAttributes;
}

bool readDiskFile(const KTString& path, std::vector<uint8_t>& bytes, uint64_t maxBytes) {
  return platform::readWholeFile(path.view(), bytes, maxBytes);
}

size_t lastBackslash(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); i = platform::nextCharOffset(path, i)) {
    if (path[i] == '\\') last = i;
  }
  return last;
}

bool hasExtension(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p = path;
  const size_t sep = lastBackslash(p);
  return p.find('.', sep == std::string_view::npos ? 0 : sep + 1) != std::string_view::npos;
}

bool endsWithBackslash(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p = path;
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < p.size(); i = platform::nextCharOffset(p, i)) last = i;
  return last != std::string_view::npos && p[last] == '\\';
}

bool isAbsolutePath(const char* path) {
  return path != nullptr && (path[0] == '\\' || (path[0] != 0 && path[1] == ':'));
}

void createDirectories(const char* folder) {
  if (folder == nullptr) return;
  const std::string_view f = folder;
  std::string accumulated;
  if (!f.empty() && (f[0] == '\\' || f[0] == '/')) accumulated = "\\";  // from the drive's root
  for (std::string_view part : platform::pathParts(f)) {
    accumulated.append(part);
    const bool drive = part.size() == 2 && part[1] == ':' && accumulated.size() == 2;
    if (!drive) platform::createDirectory(accumulated);  // an existing folder is no failure
    accumulated += '\\';
  }
}

int32_t findDrive(uint32_t driveType, int32_t below) {
  for (int32_t letter = below == -1 ? 25 : below - 1; letter >= 0; --letter) {
    const char root[] = {static_cast<char>('A' + letter), ':', '\\', 0};
    if (driveType == 0 || static_cast<uint32_t>(platform::driveType(root)) == driveType) return letter;
  }
  return -1;
}

// Archive entries: the readers of the format, and a file opened on an entry of an archive.

namespace {

// "データ解凍に失敗しました。"
constexpr char kInflateFailed[] =
    "\x83\x66\x81\x5b\x83\x5e\x89\xf0\x93\x80\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

[[noreturn]] void throwInflateFailed() { throw KTErrorException(kInflateFailed); }

// Deflate cannot expand more than about 1032 to 1: a larger declared size is no zlib stream
// of that many bytes, and must not decide how much memory is taken.
constexpr uint64_t maxUnpacked(uint64_t packed) { return packed * 1032 + 1024; }

bool readWord(KTFile& file, uint32_t& out) {
  uint8_t b[4];
  if (file.read(4, b) != 4) return false;
  out = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool readName(KTFile& file, KTString& name) {
  uint32_t n = 0;
  if (!readWord(file, n) || n > file.bytesLeft() || n > 0x7FFFFF00u) return false;
  name.assign(nullptr, static_cast<int32_t>(n));
  if (n == 0) return true;
  if (name.data() == nullptr || file.read(n, name.data()) != n) return false;
  name.data()[n] = 0;
  name.takeLengthFromText();
  return true;
}

}  // namespace

bool readPakHeader(KTFile& file, KTPakHeader& header) {
  if (!readWord(file, header.kind)) return false;
  switch (header.kind) {
    case 0:
      return readWord(file, header.count);
    case 1:
      return readWord(file, header.count) && readWord(file, header.unpackedIndexSize) &&
             readWord(file, header.packedIndexSize);
    case 2:
      return readWord(file, header.count) && readWord(file, header.unpackedIndexSize) &&
             readWord(file, header.packedIndexSize) && readWord(file, header.version) &&
             file.read(static_cast<uint32_t>(header.block.size()), header.block.data()) == header.block.size();
    default:
      return true;
  }
}

bool readPakEntry0(KTFile& file, KTPakEntry& entry) {
  uint32_t ignored = 0;
  entry.packed = 0;
  entry.packedSize = 0;
  return readName(file, entry.name) && readWord(file, entry.offset) && readWord(file, ignored) &&
         readWord(file, entry.size);
}

bool readPakEntry(KTFile& file, KTPakEntry& entry) {
  uint32_t ignored = 0;
  return readName(file, entry.name) && readWord(file, entry.offset) && readWord(file, ignored) &&
         readWord(file, entry.size) && readWord(file, entry.packed) && readWord(file, entry.packedSize);
}

void KTFile::releaseArchiveStream() {
  std::shared_ptr<PakArchive> archive = std::move(archive_);
  if (archive && stream_.isOpen()) pak_cache::giveBack(*archive, stream_);
}

uint32_t KTFile::inflateInto(uint32_t packedSize, void* destination, uint32_t destinationSize) {
  constexpr uint32_t kChunk = 4096;
  uint8_t input[kChunk];
  uint32_t consumed = 0;
  // The next chunk, from the image (the cursor advances) or raw from the stream: an archive
  // entry's packed bytes may run past its unpacked size.
  auto fetch = [&]() -> uint32_t {
    const uint32_t want = std::min(packedSize - consumed, kChunk);
    const uint32_t n = memoryMode_ ? read(want, input) : static_cast<uint32_t>(stream_.read(input, want));
    consumed += n;
    return n;
  };
  if (packedSize == 0 || destination == nullptr) throwInflateFailed();

  z_stream zs{};
  zs.next_in = input;
  zs.avail_in = fetch();
  zs.next_out = static_cast<Bytef*>(destination);
  zs.avail_out = destinationSize;
  if (inflateInit(&zs) != Z_OK) throwInflateFailed();
  int ret = Z_OK;
  while (zs.avail_in > 0) {
    ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK) {
      inflateEnd(&zs);
      throwInflateFailed();
    }
    if (zs.avail_in == 0 && consumed < packedSize) {
      zs.next_in = input;
      zs.avail_in = fetch();
    }
  }
  while (ret != Z_STREAM_END) {
    const uLong before = zs.total_out;
    ret = inflate(&zs, Z_FINISH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK || zs.total_out == before) {
      inflateEnd(&zs);
      throwInflateFailed();
    }
  }
  const auto written = static_cast<uint32_t>(zs.total_out);
  inflateEnd(&zs);
  return written;
}

void KTFile::enterEntry(const KTPakEntry& entry, uint64_t dataStart, uint64_t archiveSize) {
  const uint64_t stored = entry.packed != 0 ? entry.packedSize : entry.size;
  if (dataStart + stored > archiveSize) throwDamagedData();
  if (!stream_.seek(static_cast<int64_t>(dataStart), SEEK_SET)) throwDamagedData();
  entry_ = entry;
  base_ = dataStart;
  inArchive_ = true;
  packed_ = entry.packed != 0;
  if (!packed_) return;

  if (entry.size > maxUnpacked(entry.packedSize)) throwInflateFailed();
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[std::max<uint32_t>(entry.size, 1)]);
  if (!image) throwInflateFailed();
  if (inflateInto(entry.packedSize, image.get(), entry.size) != entry.size) throwInflateFailed();
  ownedImage_ = std::move(image);
  image_ = ownedImage_.get();
  imageLength_ = entry.size;
  cursor_ = 0;
  base_ = 0;
  memoryMode_ = true;
}

namespace {

// Reads the index of the archive file is open on, positioned behind its header.
std::shared_ptr<ArchiveIndex> readIndex(KTFile& file, const KTPakHeader& header) {
  auto index = std::make_shared<ArchiveIndex>();
  KTPakEntry entry;
  if (header.kind == 0) {
    for (uint32_t i = 0; i < header.count && readPakEntry0(file, entry); ++i) index->entries.push_back(entry);
  } else {
    // Kinds other than 1 and 2 carry no sizes: their empty index fails to unpack.
    if (header.packedIndexSize > file.bytesLeft() || header.unpackedIndexSize > maxUnpacked(header.packedIndexSize)) {
      throwInflateFailed();
    }
    // zlib refuses a null buffer, so an empty index still gets one byte.
    const uint32_t room = std::max<uint32_t>(header.unpackedIndexSize, 1);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[room]);
    if (!buffer) throwInflateFailed();
    if (file.inflateInto(header.packedIndexSize, buffer.get(), header.unpackedIndexSize) !=
        header.unpackedIndexSize) {
      throwInflateFailed();
    }
    KTFile image;
    image.openImage(buffer.get(), header.unpackedIndexSize);
    for (uint32_t i = 0; i < header.count && readPakEntry(image, entry); ++i) index->entries.push_back(entry);
  }
  index->sort();
  return index;
}

}  // namespace

bool KTFile::openInArchives(const char* folderText, const char* nameText) {
  KTString folder(folderText != nullptr ? folderText : "", -1);
  const KTString name(nameText != nullptr ? nameText : "", -1);
  if (endsWithBackslash(folder)) folder = KTString(folder.text(), folder.length() - 1);
  // A drive without a ready volume holds nothing. A folder that does not exist lists no
  // archives below, which is the same answer as asking whether it exists first.
  if (folder.length() >= 2 && folder.text()[0] != '\\' && folder.text()[1] == ':') {
    const char root[] = {folder.text()[0], ':', '\\', 0};
    if (!platform::volumeInformation(root)) return false;
  }

  return openInListedArchives(pak_cache::folder(folder)->archives, name);
}

bool KTFile::openInCurrentFolderArchives(const char* nameText) {
  const KTString name(nameText != nullptr ? nameText : "", -1);
  return openInListedArchives(pak_cache::currentFolder()->archives, name);
}

bool KTFile::openInListedArchives(const std::vector<std::shared_ptr<PakArchive>>& archives, const KTString& name) {
  for (const std::shared_ptr<PakArchive>& archive : archives) {
    close();
    path_.assign(archive->path);
    // A stream kept from an earlier open while the file is as it was (its buffer holds what
    // the file held), else the file the search found, else the full open (with its box).
    stream_ = pak_cache::takeIdle(*archive);
    std::optional<platform::File::Status> status;
    if (stream_.isOpen() && (!(status = stream_.status()) || !pak_cache::isKeptVersion(*archive, *status))) {
      stream_.close();
    }
    if (!stream_.isOpen()) {
      if (!stream_.openHost(archive->hostPath, "rb") && !open(archive->path, 0)) continue;
      status = stream_.statusAtOpen();
    }
    archive_ = archive;
    try {
      KTPakHeader header;
      std::shared_ptr<const ArchiveIndex> index;
      if (!pak_cache::kept(*archive, *status, header, index)) {
        if (!stream_.seek(0, SEEK_SET)) throwDamagedData();
        readPakHeader(*this, header);
        index = readIndex(*this, header);
        pak_cache::keep(*archive, *status, header, index);
      }
      if (const KTPakEntry* hit = index->find(name.view())) {
        const uint64_t dataStart = header.kind == 0 ? uint64_t{hit->offset}
                                   : uint64_t{header.kind == 1 ? kPakHeaderSize1 : kPakHeaderSize2} +
                                         header.packedIndexSize + hit->offset;
        enterEntry(*hit, dataStart, status->size);
        return true;
      }
    } catch (KTErrorException& e) {
      close();
      // The box names the archive that does not unpack.
      if (e.file().isEmpty()) e.setFile(archive->path);
      throw;
    } catch (...) {
      close();
      throw;
    }
    close();
  }
  return false;
}
