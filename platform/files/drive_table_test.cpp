#include "platform/files/drive_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/testing/scoped_temp_folder.h"

namespace platform {
namespace {

const char kMounts[] =
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "/dev/sda2 /home ext4 rw 0 0\n"
    "/dev/loop3 /mnt/images/game\\040disc udf ro 0 0\n"
    "/dev/sdb1 /media/user/USB vfat rw 0 0\n"
    "/dev/sr0 /media/user/DISC1 iso9660 ro 0 0\n"
    "server:/export /net/share nfs4 rw 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n";
// The kernel lists the drives from the highest number down.
const char kCdromInfo[] =
    "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
    "drive name:\t\tsr1\tsr0\n"
    "drive speed:\t\t24\t24\n";

TEST(DriveTable, LettersFromAnInjectedMountTable) {
  DriveTable t = DriveTable::fromMountTable(kMounts, kCdromInfo, {{"/dev/sr0", "DISC1"}});
  struct Expect {
    char letter;
    DriveType type;
    std::string mountPoint;
  } expected[] = {
      {'C', DriveType::Fixed, "/"},
      {'D', DriveType::CdRom, "/media/user/DISC1"},  // sr0, with its disc
      {'E', DriveType::CdRom, ""},                   // sr1, empty
      {'F', DriveType::CdRom, "/mnt/images/game disc"},
      {'G', DriveType::Removable, "/media/user/USB"},
      {'H', DriveType::Remote, "/net/share"},
  };
  ASSERT_EQ(t.drives().size(), std::size(expected));
  for (const Expect& e : expected) {
    const Drive* d = t.find(e.letter);
    ASSERT_NE(d, nullptr) << e.letter;
    EXPECT_EQ(d->type, e.type) << e.letter;
    EXPECT_EQ(d->mountPoint, e.mountPoint) << e.letter;
  }
  EXPECT_EQ(t.find('d')->label, "DISC1");
  EXPECT_EQ(t.find('F')->fileSystem, "udf");
  EXPECT_EQ(t.driveOfHostPath("/media/user/DISC1/DATA")->letter, 'D');
  EXPECT_EQ(t.driveOfHostPath("/media/user/DISC10")->letter, 'C');
  EXPECT_EQ(t.driveOfHostPath("/home/user")->letter, 'C');  // /home is no drive of its own
}

TEST(DriveTable, TypesAndVolumesOfTheInstalledTable) {
  ScopedTempFolder tmp;
  std::filesystem::create_directories("disc/sub");
  DriveTable t;
  t.add(Drive{'C', DriveType::Fixed, "/", "ext4", "/dev/sda1", ""});
  t.add(Drive{'Q', DriveType::CdRom, (tmp.path() / "disc").string(), "iso9660", "/dev/sr0", "GAME_DISC"});
  t.add(Drive{'R', DriveType::CdRom, "", "", "/dev/sr1", ""});
  installDriveTable(t);

  EXPECT_EQ(driveType("Q:\\"), DriveType::CdRom);
  EXPECT_EQ(driveType("c:\\"), DriveType::Fixed);
  EXPECT_EQ(driveType("Z:\\"), DriveType::NoRootDir);
  auto v = volumeInformation("Q:\\");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->label, "GAME_DISC");
  EXPECT_FALSE(volumeInformation("R:\\").has_value());
  EXPECT_EQ(lastError(), kErrorNotReady);
  EXPECT_FALSE(volumeInformation("Z:\\").has_value());
  EXPECT_EQ(lastError(), kErrorPathNotFound);

  // The current folder is named by the drive that holds it.
  std::filesystem::current_path(tmp.path() / "disc");
  EXPECT_EQ(currentDirectory(), "Q:\\");
  std::filesystem::current_path("sub");
  EXPECT_EQ(currentDirectory(), "Q:\\sub");
  ASSERT_TRUE(setCurrentDirectory("Q:\\"));
  EXPECT_EQ(std::filesystem::current_path(), tmp.path() / "disc");
  installDriveTable(std::nullopt);
}

TEST(DriveTable, TheSystemTableHasTheRootAsC) {
  installDriveTable(std::nullopt);
  auto t = currentDriveTable();
  ASSERT_NE(t->find('C'), nullptr);
  EXPECT_EQ(t->find('C')->mountPoint, "/");
  EXPECT_EQ(driveType("C:\\"), DriveType::Fixed);
}

}  // namespace
}  // namespace platform
