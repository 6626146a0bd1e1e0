/*
 * Tests the .pak archive search behind KTFile: each test builds archives with
 * pakpack::buildArchive, opens names through KTFile::open or openInArchives, and reads the data
 * back. The cases cover search order, prefix matching without regard to case across kinds 0 to 2,
 * reads bounded by the entry, and the errors raised for damaged indexes and wrong declared sizes.
 * They also check the process-wide cache of folder listings, headers, indexes and idle streams, so
 * the Archives fixture drops that cache before each test. KeptArchives adds a stamp clock and
 * distinct time stamps so that fresh writes count as settled and are kept.
 */
#include "foundation/kt_pak.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/files/drive_table.h"
#include "platform/files/host_calls.h"
#include "platform/testing/host_call_counter.h"
#include "platform/testing/scoped_stamp_clock.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/text/cp932.h"
#include "tools/pakpack/pak_writer.h"

namespace {

using platform::ScopedTempFolder;
using pakpack::Entry;
using pakpack::Options;

// "データ解凍に失敗しました。"
const char kInflateFailed[] =
    "\x83\x66\x81\x5b\x83\x5e\x89\xf0\x93\x80\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Writes the archive built from entries and options to hostPath, replacing any file already there.
void writeArchive(const std::string& hostPath, std::vector<Entry> entries, Options options = {}) {
  ScopedTempFolder::write(hostPath, pakpack::buildArchive(std::move(entries), options));
}

// Sets the offset and size the index declares for e; the cases pass an empty optional for the
// value they leave alone.
Entry damaged(Entry e, std::optional<uint32_t> offset, std::optional<uint32_t> size) {
  e.declaredOffset = offset;
  e.declaredSize = size;
  return e;
}

Options kind(uint32_t k) {
  Options o;
  o.kind = k;
  return o;
}

// f.size() is the entry's size for an archived file. The seek to 0 makes the read cover the whole
// entry after any earlier read, and the resize keeps only what read returned.
std::string readAll(KTFile& f) {
  std::string s(f.size(), '\0');
  f.seek(0, SEEK_SET);
  s.resize(f.read(static_cast<uint32_t>(s.size()), s.data()));
  return s;
}

// The text of the unpacking error, or "" when the call raised nothing.
template <typename F>
std::string errorOf(F&& f) {
  // Only KTErrorException is turned into text; any other exception leaves the test and fails it.
  try {
    f();
  } catch (const KTErrorException& e) {
    return e.message().text();
  }
  return "";
}

class Archives : public ::testing::Test {
 protected:
  // What is kept between opens lives in one static cache for the whole process, so each test
  // starts with nothing kept from an earlier one.
  void SetUp() override {
    skipFileOpenErrors = 1;
    forgetArchiveIndexes();
  }
  // Undoes the global state a test may set: search paths and an installed drive table.
  void TearDown() override {
    skipFileOpenErrors = 0;
    archiveSearchPaths.clear();
    platform::installDriveTable(std::nullopt);
  }
  ScopedTempFolder tmp;
};

TEST_F(Archives, ArchivesAreSearchedInCollationOrder) {
  writeArchive("b.pak", {{"x.txt", "from b"}});
  writeArchive("C.pak", {{"x.txt", "from C"}});
  writeArchive("a.pak", {{"other.txt", "a"}});
  // A folder whose name ends in .pak is skipped, because the listing passes over entries with the
  // directory attribute.
  std::filesystem::create_directory("a0.pak");  // folders are passed over
  KTFile f;
  ASSERT_TRUE(f.open("X.TXT", 0));
  // Archives are tried in cp932 collation order of their paths; a.pak comes first but holds no
  // match, so b.pak serves.
  EXPECT_EQ(readAll(f), "from b");  // "b.pak" < "C.pak" without regard to case
  EXPECT_TRUE(f.inArchive());
  EXPECT_TRUE(std::string_view(f.path().text()).ends_with("\\b.pak"));
  EXPECT_STREQ(f.requestedPath().text(), "X.TXT");
}

TEST_F(Archives, ALooseFileBeatsAnEntry) {
  writeArchive("data.pak", {{"Script\\start.txt", "packed"}});
  // The loose file is found even though the request differs from its name in case.
  ScopedTempFolder::write("Script/start.txt", "loose");
  KTFile f;
  ASSERT_TRUE(f.open("script\\START.txt", 0));
  EXPECT_EQ(readAll(f), "loose");
  EXPECT_FALSE(f.inArchive());
}

TEST_F(Archives, RequestsArePrefixesOfEntryNamesWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> names;  // index order
    std::string request;
    // When several entries match the request as a prefix, the first in index order wins. That is
    // why "se01" opens SE010.wav in the second case, and why a request longer than every name
    // finds nothing.
    std::string opens;  // "" for none
  } cases[] = {
      {{"SE01.wav", "SE010.wav"}, "SE01", "SE01.wav"},
      {{"SE010.wav", "SE01.wav"}, "se01", "SE010.wav"},
      {{"cg\\BG01.PNG"}, "CG\\bg01.", "cg\\BG01.PNG"},
      {{"CG\\bg01.p"}, "CG\\bg01.png", ""},
      {{"\x82\x60.txt"}, "\x82\x81.TXT", "\x82\x60.txt"},            // Ａ.txt for ａ.TXT
      {{"\x83\x5c\\a.txt", "\x83\x5d\\a.txt"}, "\x83\x5d", "\x83\x5d\\a.txt"},  // ソ, ゾ
  };
  for (uint32_t k : {0u, 1u, 2u}) {
    for (const Case& c : cases) {
      // test.pak is rewritten under the same name for every case, so the kept index is dropped and
      // each case reads its own archive.
      forgetArchiveIndexes();
      std::vector<Entry> entries;
      for (const std::string& n : c.names) entries.push_back({n, "data of " + n});
      writeArchive("test.pak", entries, kind(k));
      KTFile f;
      const bool found = f.openInArchives(tmp.path().c_str(), c.request.c_str());
      EXPECT_EQ(found, !c.opens.empty()) << "kind " << k << " " << c.request;
      if (found) {
        EXPECT_EQ(std::string(f.entry().name.text()), c.opens) << "kind " << k << " " << c.request;
        EXPECT_EQ(readAll(f), "data of " + c.opens);
      }
    }
  }
}

TEST_F(Archives, KindTwoDataStartsBehindItsLongHeader) {
  Options o = kind(2);
  o.version = 1234;
  o.block = std::string(256, 'B');
  writeArchive("v.pak", {{"first.bin", "FIRST"}, {"second.bin", "SECOND"}}, o);
  KTFile f;
  ASSERT_TRUE(f.open("first.bin", 0));
  // Kind 2 offsets count from the data area, so the first entry's offset is 0.
  EXPECT_EQ(f.entry().offset, 0u);
  EXPECT_EQ(readAll(f), "FIRST");
  ASSERT_TRUE(f.open("second", 0));
  EXPECT_EQ(readAll(f), "SECOND");

  KTFile raw;
  ASSERT_TRUE(raw.open("v.pak", 0));
  KTPakHeader h;
  ASSERT_TRUE(readPakHeader(raw, h));
  EXPECT_EQ(h.kind, 2u);
  EXPECT_EQ(h.count, 2u);
  EXPECT_EQ(h.version, 1234u);
  EXPECT_EQ(h.block[255], 'B');
  // The data area starts at 276 + packed index size, where the first entry's bytes lie.
  raw.seek(kPakHeaderSize2 + h.packedIndexSize, SEEK_SET);
  char first[5];
  ASSERT_EQ(raw.read(5, first), 5u);
  EXPECT_EQ(std::string(first, 5), "FIRST");
}

TEST_F(Archives, SizeSeekAndReadStayInsideTheEntry) {
  std::string big(10'000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The third field true marks big.dat as packed; plain.dat holds the same bytes unpacked, so both
  // paths must behave alike.
  writeArchive("p.pak", {{"before", "xxxxxxxx"}, {"big.dat", big, true}, {"plain.dat", big}, {"after", "yyyy"}});
  for (const char* name : {"big.dat", "plain.dat"}) {
    KTFile f;
    ASSERT_TRUE(f.open(name, 0)) << name;
    EXPECT_EQ(f.packed(), std::string(name) == "big.dat");
    // The size reported is the entry's own, not the archive's.
    EXPECT_EQ(f.size(), big.size()) << name;  // the entry's, not the archive's
    // seek returns 0 on success.
    EXPECT_EQ(f.seek(5, SEEK_SET), 0);
    char buf[100];
    ASSERT_EQ(f.read(3, buf), 3u);
    EXPECT_EQ(std::string(buf, 3), big.substr(5, 3)) << name;
    f.seek(static_cast<int64_t>(big.size()) - 10, SEEK_SET);
    // Asking for 100 bytes 10 before the entry's end gives 10: reads stop at the entry's end, not
    // the archive's.
    EXPECT_EQ(f.read(100, buf), 10u) << name;  // stops at the entry's end
    EXPECT_EQ(std::string(buf, 10), big.substr(big.size() - 10));
    EXPECT_EQ(f.read(100, buf), 0u);
    f.seek(0, SEEK_SET);
    ASSERT_EQ(f.read(1, buf), 1u);
    EXPECT_EQ(buf[0], 'a');
  }
}

TEST_F(Archives, ADamagedIndexRaisesEvenWhenALaterArchiveHoldsTheName) {
  Options damaged = kind(1);
  damaged.corruptIndex = true;
  // a.pak sorts first and its index does not unpack. The open must raise here rather than pass on
  // to b.pak.
  writeArchive("a.pak", {{"x.txt", "x"}}, damaged);
  writeArchive("b.pak", {{"x.txt", "x"}});
  KTFile f;
  EXPECT_EQ(errorOf([&] { f.open("x.txt", 0); }), kInflateFailed);
  EXPECT_FALSE(f.isOpen());
  // The failure is not remembered as an empty index.
  EXPECT_EQ(errorOf([&] { f.open("x.txt", 0); }), kInflateFailed);
  // The error names the archive that does not unpack, not the file asked for.
  try {
    f.open("x.txt", 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const KTErrorException& e) {
    // The raised error's file names the archive, here a.pak.
    EXPECT_NE(std::string(e.file().view()).find("a.pak"), std::string::npos) << e.file().text();
  }
}

TEST_F(Archives, AnUnknownKindRaisesTheUnpackingError) {
  Options o = kind(1);
  // The header declares kind 7, which none of the three formats have; it raises the same unpacking
  // error as a bad index.
  o.declaredKind = 7;
  writeArchive("odd.pak", {{"x.txt", "x"}}, o);
  KTFile f;
  EXPECT_EQ(errorOf([&] { f.open("x.txt", 0); }), kInflateFailed);
}

TEST_F(Archives, DeclaredSizesMustBeTheSizesThatAreThere) {
  struct Case {
    const char* what;
    Entry entry;
    Options options;
    bool raises;
  };
  Options wrongIndexSize = kind(1);
  wrongIndexSize.declaredUnpackedIndexSize = 1000;
  Options hugeIndexSize = kind(2);
  hugeIndexSize.declaredUnpackedIndexSize = 0xFFFFFFF0u;
  // Each case falsifies one declared number, and every one must raise and leave f closed.
  // 0xFFFFFFF0 as an unpacked index size is far larger than any index.
  Case cases[] = {
      {"index larger than it unpacks to", Entry("x.txt", "data"), wrongIndexSize, true},
      {"index size beyond any zlib stream", Entry("x.txt", "data"), hugeIndexSize, true},
      {"packed entry larger than it unpacks to", damaged({"x.txt", "data", true}, {}, 5), kind(1), true},
      {"packed entry smaller than it unpacks to", damaged({"x.txt", "data", true}, {}, 3), kind(1), true},
      {"data outside the archive", damaged({"x.txt", "data"}, 1'000'000, {}), kind(1), true},
      {"kind 0 data outside the archive", damaged({"x.txt", "data"}, {}, 0x7FFFFFFF), kind(0), true},
  };
  for (const Case& c : cases) {
    // d.pak is rewritten for each case, so nothing kept from the last case may answer.
    forgetArchiveIndexes();
    writeArchive("d.pak", {c.entry}, c.options);
    KTFile f;
    EXPECT_NE(errorOf([&] { f.open("x.txt", 0); }), "") << c.what;
    EXPECT_FALSE(f.isOpen()) << c.what;
  }
}

TEST_F(Archives, AShortIndexEndsTheScan) {
  // A count of 1000 over two entries; then a kind-0 name length that runs past the file.
  Options o = kind(1);
  o.declaredCount = 1000;
  writeArchive("a.pak", {{"one", "1"}, {"two", "2"}}, o);
  std::string k0 = pakpack::buildArchive({{"three", "3"}}, kind(0));
  // In kind 0 the index follows the 8 bytes of kind and count, so bytes 8 to 11 are the first
  // entry's name length. 0x7FFFFFFF makes that name run past the file.
  k0.replace(8, 4, "\xff\xff\xff\x7f", 4);
  ScopedTempFolder::write("b.pak", k0);
  writeArchive("c.pak", {}, kind(1));  // an empty index unpacks into one byte of room
  writeArchive("d.pak", {{"three", "from d"}});
  KTFile f;
  // "two" is still found in a.pak although its count claims 1000 entries.
  ASSERT_TRUE(f.open("two", 0));
  EXPECT_EQ(readAll(f), "2");
  // Neither the cut-off index of b.pak nor the empty one of c.pak yields "three", so the search
  // goes on to d.pak.
  ASSERT_TRUE(f.open("three", 0));
  EXPECT_EQ(readAll(f), "from d");
  EXPECT_FALSE(f.open("four", 0));
}

TEST_F(Archives, WildcardsAndSearchFoldersReachArchives) {
  writeArchive("cg.pak", {{"CG\\bg01.png", "bg01"}});
  std::filesystem::create_directories("disc/DATA");
  writeArchive("disc/DATA/disc.pak", {{"VOICE\\v001.ogg", "voice"}});
  platform::DriveTable t;
  t.add(platform::Drive{'C', platform::DriveType::Fixed, "/", "", "", ""});
  // Drive Q: is mapped onto the host folder tmp/disc, so Q:\DATA reaches disc/DATA.
  t.add(platform::Drive{'Q', platform::DriveType::CdRom, (tmp.path() / "disc").string(), "", "", ""});
  platform::installDriveTable(t);
  addSearchPath("Q:\\DATA\\");
  addSearchPath("R:\\DATA");  // no such drive: passed over quietly

  KTFile f;
  ASSERT_TRUE(f.open("CG\\bg01.*", 0));  // no loose match: the prefix "CG\bg01." is looked up
  EXPECT_EQ(readAll(f), "bg01");
  ASSERT_TRUE(f.open("voice\\V001.OGG", 0));
  EXPECT_EQ(readAll(f), "voice");
  // The path reported is the archive's path as the programs see it, with the drive letter, not the
  // host path.
  EXPECT_STREQ(f.path().text(), "Q:\\DATA\\disc.pak");
}

// What is kept between opens (the folder's archive list, each archive's header, index and open
// streams) must give what a fresh search gives after the folder or an archive changed. The
// stamp clock runs ahead so that the files just written are kept; every change then sets a
// time stamp of its own, since two writes within one tick of the file system's clock could
// otherwise leave the same stamps, which is what the settling rule guards against.
class KeptArchives : public Archives {
 protected:
  // Each call sets a time one hour further back than the last, so no two changes ever share a
  // stamp.
  void stamp(const std::filesystem::path& p) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(++ticks_));
  }
  std::string opened(const char* name) {
    KTFile f;
    if (!f.open(name, 0)) return "(none)";
    return readAll(f);
  }
  platform::ScopedStampClock clock_{3'600'000'000'000};
  int ticks_ = 0;
};

TEST_F(KeptArchives, AChangedArchiveOrFolderIsReadAgain) {
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool folderChanges;  // a rewrite in place leaves the folder's stamp as it was
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"rewritten, same size", [] { writeArchive("b.pak", {{"x.txt", "new1"}}); }, false, "new1"},
      {"rewritten, entry moved", [] { writeArchive("b.pak", {{"y.txt", "pad"}, {"x.txt", "new!"}}); }, false,
       "new!"},
      {"replaced by rename", [] {
         writeArchive("new.tmp", {{"x.txt", "renamed"}});
         std::filesystem::rename("new.tmp", "b.pak");
       }, true, "renamed"},
      {"an archive added before it", [] { writeArchive("a.pak", {{"x.txt", "from a"}}); }, true, "from a"},
      {"removed", [] { std::filesystem::remove("b.pak"); }, true, "from c"},
  };
  // Each case starts from the same layout: no a.pak, b.pak with "old1", and c.pak as a later
  // fallback.
  for (const Case& c : cases) {
    forgetArchiveIndexes();
    std::filesystem::remove("a.pak");
    writeArchive("b.pak", {{"x.txt", "old1"}});
    writeArchive("c.pak", {{"x.txt", "from c"}});
    stamp("b.pak");
    stamp(".");
    ASSERT_EQ(opened("x.txt"), "old1") << c.change;
    // The second open is served from the listing and index kept by the first.
    ASSERT_EQ(opened("x.txt"), "old1") << c.change;  // from what was kept
    c.apply();
    // Rewritten files get a distinct stamp. The folder's own stamp is moved only for changes that
    // add, remove or rename a name; a rewrite in place leaves it alone.
    if (std::filesystem::exists("b.pak")) stamp("b.pak");
    if (std::filesystem::exists("a.pak")) stamp("a.pak");
    if (c.folderChanges) stamp(".");
    // With the folder's stamp unchanged, only the archive's status at open can show the rewrite;
    // when it is removed, c.pak serves.
    EXPECT_EQ(opened("x.txt"), c.expected) << c.change;
  }
}

TEST_F(KeptArchives, TheCurrentFolderIsTheOneOpensAreMadeIn) {
  writeArchive("a.pak", {{"x.txt", "here"}});
  writeArchive("sub/a.pak", {{"x.txt", "in sub"}});
  stamp("a.pak");
  stamp("sub/a.pak");
  ASSERT_EQ(opened("x.txt"), "here");
  ASSERT_EQ(opened("x.txt"), "here");
  // The current folder's list is vouched for by the stamp of ".". After the move that stamp
  // differs, so the kept list of the old folder is not used.
  std::filesystem::current_path("sub");
  EXPECT_EQ(opened("x.txt"), "in sub");
  KTFile f;
  ASSERT_TRUE(f.open("x.txt", 0));
  EXPECT_TRUE(std::string_view(f.path().text()).ends_with("\\sub\\a.pak")) << f.path().text();
  f.close();
  std::filesystem::current_path("..");
  // Back in the first folder, its archive serves again.
  EXPECT_EQ(opened("x.txt"), "here");
}

TEST_F(KeptArchives, AWarmOpenIsOneSeekAndTheEntryOneRead) {
  writeArchive("data.pak", {{"a.txt", "first"}, {"b.txt", "second entry"}});
  stamp("data.pak");
  stamp(".");
  // The first open lists the folder, reads header and index, and leaves its stream idle for the
  // next open.
  ASSERT_EQ(opened("a.txt"), "first");

  using platform::HostCall;
  // Host calls are counted only from here, so the warm open is measured alone.
  platform::HostCallCounter calls;
  KTFile f;
  ASSERT_TRUE(f.open("b.txt", 0));
  // The loose look-up (the current folder's kept listing, which the kernel vouches for), the
  // archive folder's stamp and the kept stream's status; no open, no listing, no read of the
  // header or the index.
  EXPECT_EQ(calls.count(HostCall::Status), 3u);
  EXPECT_EQ(calls.count(HostCall::Seek), 1u);
  EXPECT_EQ(calls.count(HostCall::Open), 0u);
  EXPECT_EQ(calls.count(HostCall::Read), 0u);
  EXPECT_EQ(calls.count(HostCall::Close), 0u);
  EXPECT_LE(calls.count(HostCall::Other), 1u);  // the drive table's check for new mounts
  calls.reset();
  std::string got(32, '\0');
  got.resize(f.read(static_cast<uint32_t>(got.size()), got.data()));
  EXPECT_EQ(got, "second entry");
  // Reading the entry takes a single host call.
  EXPECT_EQ(calls.total(), 1u);

  // A second object open on the same archive at once gets a stream of its own.
  KTFile g;
  // f still holds the one idle stream, so g's open finds none waiting and must open its own. The
  // two then read without disturbing each other.
  ASSERT_TRUE(g.open("a.txt", 0));
  EXPECT_EQ(readAll(g), "first");
  EXPECT_EQ(readAll(f), "second entry");
}

// The look-up must give what a walk through the index in order gives.
TEST_F(Archives, TheLookUpAgreesWithAWalkThroughTheIndex) {
  const std::vector<std::string> pieces = {"a", "A", "b", "B", "_", ".", "\\", "\x82\x60", "\x82\x81",
                                           "\x83\x5c", "\x95\x5c", "\x82\x79", "\x82\x9a", "z"};
  // A fixed seed keeps the random names and requests the same on every run.
  std::mt19937 rng(7);
  auto word = [&](size_t maxLen) {
    std::string s;
    const size_t n = 1 + rng() % maxLen;
    for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < 400; ++i) entries.push_back({word(5), std::to_string(i)});
  writeArchive("r.pak", entries);

  for (int i = 0; i < 400; ++i) {
    // Even turns use a random word, which may match nothing; odd turns use the first one to three
    // bytes of an existing name, so most of those find something.
    const std::string request = i % 2 == 0 ? word(3) : entries[rng() % entries.size()].name.substr(0, 1 + rng() % 3);
    std::string expected;
    // The expected data comes from the first entry in index order whose name starts with the
    // request under compareNoCase. This is the rule the sorted look-up must reproduce.
    for (const Entry& e : entries) {
      if (e.name.size() >= request.size() &&
          platform::cp932::compareNoCase(request, std::string_view(e.name).substr(0, request.size())) == 0) {
        expected = e.data;
        break;
      }
    }
    KTFile f;
    const bool found = f.openInArchives(tmp.path().c_str(), request.c_str());
    EXPECT_EQ(found ? readAll(f) : "", expected) << request;
  }
}

TEST(Inflate, UnpacksFromAMemoryImageAndRefusesWhatIsNoStream) {
  std::string data(50'000, 'q');
  uLongf room = compressBound(data.size());
  std::vector<uint8_t> packed(room);
  ASSERT_EQ(compress(packed.data(), &room, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
  KTFile f;
  f.openImage(packed.data(), static_cast<uint32_t>(room));
  std::string out(data.size(), '\0');
  // inflateInto returns the number of bytes unpacked, here all 50000.
  EXPECT_EQ(f.inflateInto(static_cast<uint32_t>(room), out.data(), static_cast<uint32_t>(out.size())), data.size());
  EXPECT_EQ(out, data);

  // Back to the start of the image to unpack the same stream again.
  f.seek(0, SEEK_SET);
  std::string small(100, '\0');
  // Output room of 100 bytes is too small for the stream and raises. So does giving no input
  // bytes, and so do 16 bytes that are no zlib stream.
  EXPECT_EQ(errorOf([&] { f.inflateInto(static_cast<uint32_t>(room), small.data(), 100); }), kInflateFailed);
  EXPECT_EQ(errorOf([&] { f.inflateInto(0, small.data(), 100); }), kInflateFailed);
  uint8_t junk[16] = {1, 2, 3};
  f.openImage(junk, sizeof junk);
  EXPECT_EQ(errorOf([&] { f.inflateInto(sizeof junk, small.data(), 100); }), kInflateFailed);
}

}  // namespace
