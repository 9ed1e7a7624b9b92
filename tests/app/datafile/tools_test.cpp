// Interchange with the common tools: files that GNU objcopy and srec_cat write
// load to the same bytes, and the files this program writes convert back to
// the same bytes through them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DataFile.h"
#include "testutil.h"

using dftest::Bytes;
using dftest::TempDir;

namespace {

bool Shell(const std::string& command) { return std::system((command + " 2>&1").c_str()) == 0; }

bool HaveTools() { return Shell("objcopy --version >/dev/null") && Shell("srec_cat -version >/dev/null"); }

struct Variant {
  const char* ext;
  const char* command;  // %in% binary image, %out% the file to write
};

std::string Fill(std::string cmd, const std::string& in, const std::string& out) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"%in%", in}, {"%out%", out}}) {
    for (std::size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
  }
  return cmd;
}

const Variant kWritten[] = {
    {".hex", "objcopy -I binary -O ihex %in% %out%"},
    {".mot", "objcopy -I binary -O srec %in% %out%"},
    {".s", "objcopy -I binary -O srec --srec-forceS3 --srec-len=255 %in% %out%"},
    {".s", "objcopy -I binary -O srec --srec-len=5 %in% %out%"},
    {".hex", "srec_cat %in% -binary -o %out% -intel"},
    {".hex", "srec_cat %in% -binary -o %out% -intel -obs=255 -crlf"},
    {".hex", "srec_cat %in% -binary -o %out% -intel -address-length=3 -obs=32"},
    {".mot", "srec_cat %in% -binary -o %out% -motorola"},
    {".mot", "srec_cat %in% -binary -o %out% -motorola -obs=250 -address-length=4 -crlf"},
    {".s", "srec_cat %in% -binary -o %out% -motorola -address-length=3 -obs=7"},
};

// Sizes that exercise 16-bit, segment and linear addressing.
const int kSizes[] = {0x8000, 0x20000, 0x200000};

TEST(Tools, FilesTheyWriteLoadToTheSameBytes) {
  if (!HaveTools()) GTEST_FAIL() << "objcopy (binutils) and srec_cat (srecord) are needed";
  TempDir dir;
  for (int size : kSizes) {
    const Bytes img = dftest::RandomImage(size, 7 + size);
    dftest::WriteBytes(dir / "img.bin", img);
    for (const Variant& v : kWritten) {
      const std::string cmd(v.command);
      if (size > 0x100000 && cmd.find("-address-length=3") != std::string::npos && cmd.find("-intel") != std::string::npos)
        continue;  // segment addressing ends at 1 MiB
      const std::string out = dir / (std::string("tool") + v.ext);
      ASSERT_TRUE(Shell(Fill(cmd, dir / "img.bin", out))) << cmd;
      std::vector<std::uint8_t> buf(size, 0xFF);
      cDataFile rec{buf.data(), size, 0};
      EXPECT_TRUE(rec.LoadFileByExt(out)) << cmd << " size " << size;
      EXPECT_TRUE(buf == img) << cmd << " size " << size;
      EXPECT_EQ(rec.highest, size) << cmd;
    }
  }
}

TEST(Tools, FilesWeWriteConvertBackToTheSameBytes) {
  if (!HaveTools()) GTEST_FAIL() << "objcopy (binutils) and srec_cat (srecord) are needed";
  TempDir dir;
  // Both edges of each record kind the writers choose by size: S1 and
  // 16-bit Intel up to 64 KiB, S2 and segment records up to 1 MiB, S3 and
  // linear records past it. A larger image only repeats the last kind.
  for (int size : {0x8000, 0x10000, 0x20000, 0x100000, 0x200000}) {
    const Bytes img = dftest::RandomImage(size, 11 + size);
    ASSERT_TRUE(cDataFile::WriteIntelHex(dir / "ours.hex", img.data(), size));
    ASSERT_TRUE(cDataFile::WriteSRecord(dir / "ours.mot", img.data(), size));
    const std::string back = dir / "back.bin";
    for (const std::string& cmd : {"objcopy -I ihex -O binary " + (dir / "ours.hex") + " " + back,
                                  "objcopy -I srec -O binary " + (dir / "ours.mot") + " " + back,
                                  "srec_cat " + (dir / "ours.hex") + " -intel -o " + back + " -binary",
                                  "srec_cat " + (dir / "ours.mot") + " -motorola -o " + back + " -binary"}) {
      std::filesystem::remove(back);
      ASSERT_TRUE(Shell(cmd)) << cmd;
      EXPECT_TRUE(dftest::ReadBytes(back) == img) << cmd << " size " << size;
    }
  }
}

}  // namespace
