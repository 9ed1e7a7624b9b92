// The export frame of QELSPI.so: identity, device lists, settings text, the
// power word, nicknames, failure values and unload, through simulated
// adapters.
#include <cstring>
#include <thread>

#include "tests/plugin/ini_fixture.h"
#include "tests/plugin/qelspi_fixture.h"

using namespace plugin_test;

namespace {

// Fixture with a single simulated adapter, "a0", carrying a 25LC640A; the tests address it as
// adapter 0, so index 1 and above have nothing plugged in.
class Frame : public StackTest {
 protected:
  void SetUp() override { Start({Adapter("a0", "25LC640A")}); }
};

}  // namespace

// SetExtParam and Setting give fixed answers whatever their arguments, and SetInterface accepts
// interface 0 only.
TEST_F(Frame, ExportsItsOwnSetOnly) {
  EXPECT_EQ(win32::GetProcAddress(spi_.Module(), "MultiSecurityControl"), nullptr);
  EXPECT_EQ(spi_.GetDllVersion(), 0x314);
  EXPECT_EQ(spi_.SetExtParam(1, 2, 3), 0);
  EXPECT_EQ(spi_.Setting(nullptr), 2);
  EXPECT_EQ(spi_.SetInterface(0), 1);
  EXPECT_EQ(spi_.SetInterface(1), 0);
}

TEST_F(Frame, IdentityTexts) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  // Who returns the size it needs including the terminator: the 23 characters of the text plus one
  // is 24, given even for a null or zero-size buffer.
  EXPECT_EQ(spi_.Who(nullptr, 0), 24);
  // One byte short: the size is still reported, and buffer[0] keeping its 'x' shows nothing was
  // written.
  EXPECT_EQ(spi_.Who(buffer, 23), 24);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(spi_.Who(buffer, 24), 24);
  EXPECT_STREQ(buffer, "Qel-20 SPI control DLL.");

  std::memset(buffer, 'x', sizeof buffer);
  // Index -1 asks for the interface count, which is 1, so indexes 1 and 2 are out of range and
  // return 0.
  EXPECT_EQ(spi_.GetInterface(-1, buffer, 32), 1);
  EXPECT_EQ(spi_.GetInterface(1, buffer, 32), 0);
  EXPECT_EQ(spi_.GetInterface(2, buffer, 32), 0);
  // "Qel-10" is 6 characters and needs 7 bytes, so a 6-byte buffer stays untouched and only the
  // size comes back.
  EXPECT_EQ(spi_.GetInterface(0, buffer, 6), 7);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(spi_.GetInterface(0, nullptr, 32), 7);
  EXPECT_EQ(spi_.GetInterface(0, buffer, 7), 7);
  EXPECT_STREQ(buffer, "Qel-10");
}

TEST_F(Frame, DeviceListFromTheShippedFile) {
  ASSERT_EQ(spi_.Init(DistIni("Microchip").c_str()), 1);
  // Index -1 with no buffer returns the number of chips in the file.
  const int count = spi_.GetDeviceList(-1, nullptr, 0);
  ASSERT_EQ(count, 11);
  DeviceRecord r{};
  ASSERT_EQ(spi_.GetDeviceList(6, &r, sizeof r), 1);
  EXPECT_EQ(r.index, 6);
  EXPECT_STREQ(r.name, "25LC640A");
  EXPECT_STREQ(r.MakerName, "Microchip");
  EXPECT_EQ(r.RomSize, 8192);
  EXPECT_EQ(r.PageSize, 32);
  EXPECT_EQ(r.DeviceType, 2);
  EXPECT_EQ(r.Vcc1, 500);
  // The valid indexes are 0 to count-1, so index count fails.
  EXPECT_EQ(spi_.GetDeviceList(count, &r, sizeof r), 0);

  // Short and missing buffers get no more than they can hold.
  unsigned char small[8];
  // The 0xEE fill shows how far the copy reached: byte 4 keeping 0xEE proves that a 4-byte buffer
  // got exactly 4 bytes.
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(spi_.GetDeviceList(0, small, 4), 1);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[4], 0xEE);
  // A zero, negative or null buffer still reports the entry as present, but nothing is copied.
  EXPECT_EQ(spi_.GetDeviceList(0, small, 0), 1);
  EXPECT_EQ(spi_.GetDeviceList(0, small, -5), 1);
  EXPECT_EQ(spi_.GetDeviceList(0, nullptr, 84), 1);

  ASSERT_EQ(spi_.SelectDevice("25LC1024"), 1);
  // GetDeviceParam returns the bytes copied, the smaller of the buffer size and the 84-byte
  // record, and returns 0 for a zero size or a null buffer.
  EXPECT_EQ(spi_.GetDeviceParam(small, 4), 4);
  EXPECT_EQ(spi_.GetDeviceParam(small, 0), 0);
  EXPECT_EQ(spi_.GetDeviceParam(nullptr, 84), 0);
  ASSERT_EQ(spi_.GetDeviceParam(&r, 200), 84);
  EXPECT_STREQ(r.name, "25LC1024");
  EXPECT_EQ(r.RomSize, 131072);
  EXPECT_EQ(spi_.GetWriteTime(), 6);
  EXPECT_STREQ(spi_.ReadParam("ChipEraseTime"), "1");
  EXPECT_STREQ(spi_.ReadParam("StatusBitMask"), "140");
  // An unknown key and a null key both give empty text, not a failure value.
  EXPECT_STREQ(spi_.ReadParam("NoSuchKey"), "");
  EXPECT_STREQ(spi_.ReadParam(nullptr), "");
}

TEST_F(Frame, BadDeviceFilesTouchNothing) {
  TempFolder folder;
  // Only [Good] is usable. Loop names itself as Default, Orphan names a missing parent, and Wide,
  // Negative and LongId hold out-of-range values. All six still count as sections.
  const std::string path = folder.Write("bad.ini",
                                        "[Good]\nMakerName=Test\nRomSize=4K\n"
                                        "[Loop]\nDefault=Loop\n"
                                        "[Orphan]\nDefault=Missing\n"
                                        "[Wide]\nAdrBitLen=48\n"
                                        "[Negative]\nPageSize=-16\n"
                                        "[LongId]\nReadId=0x9F\nIdLen=64\n");
  ASSERT_EQ(spi_.Init(path.c_str()), 1);
  ASSERT_EQ(spi_.GetDeviceList(-1, nullptr, 0), 6);
  DeviceRecord r{};
  EXPECT_EQ(spi_.GetDeviceList(0, &r, sizeof r), 1);
  // Indexes 1 to 5 are counted but cannot be read as records.
  for (int i = 1; i < 6; ++i) EXPECT_EQ(spi_.GetDeviceList(i, &r, sizeof r), 0) << i;

  ASSERT_EQ(spi_.SelectDevice("Good"), 1);
  for (const char* name : {"Loop", "Orphan", "Wide", "Negative", "LongId", "Unknown", ""})
    EXPECT_EQ(spi_.SelectDevice(name), 0) << name;
  EXPECT_EQ(spi_.SelectDevice(nullptr), 0);
  ASSERT_EQ(spi_.GetDeviceParam(&r, sizeof r), 84);
  EXPECT_STREQ(r.name, "Good") << "a refused chip leaves the selection alone";
  // RomSize=4K is read as 4 × 1024 = 4096.
  EXPECT_EQ(r.RomSize, 4096);

  // A 300-character path is refused with 0. A file that does not exist is accepted in the next
  // call, but it lists no chips.
  EXPECT_EQ(spi_.Init(std::string(300, 'p').c_str()), 0);
  EXPECT_EQ(spi_.Init((folder.Path() + "/none.ini").c_str()), 1);
  EXPECT_EQ(spi_.GetDeviceList(-1, nullptr, 0), 0);
  // None of these file errors reaches the adapter.
  EXPECT_TRUE(Traffic("a0").empty());
}

// Each call reads the device file as it is then: a file changed on disk
// after Init lists, selects and answers with its new keys, the parent's
// as well as the chip's own; the chip names stay those of Init.
TEST_F(Frame, EachCallReadsTheDeviceFileAsItIsThen) {
  TempFolder folder;
  // Chip inherits MakerName, PageSize and Vcc1 from Family through Default=Family.
  const std::string path = folder.Write("dev.ini", "[Family]\nMakerName=First\nPageSize=16\nVcc1=330\n"
                                                   "[Chip]\nDefault=Family\nRomSize=4K\nChipEraseTime=3\n");
  ASSERT_EQ(spi_.Init(path.c_str()), 1);
  DeviceRecord r{};
  ASSERT_EQ(spi_.GetDeviceList(1, &r, sizeof r), 1);
  EXPECT_STREQ(r.MakerName, "First");
  EXPECT_EQ(r.PageSize, 16);
  EXPECT_EQ(r.RomSize, 4096);
  EXPECT_EQ(r.Vcc1, 330);
  ASSERT_EQ(spi_.SelectDevice("Chip"), 1);
  EXPECT_STREQ(spi_.ReadParam("ChipEraseTime"), "3");

  // The rewrite changes the parent's keys and the chip's own keys, and adds a [New] section.
  folder.Write("dev.ini", "[Family]\nMakerName=Second maker\nPageSize=32\nVcc1=250\n"
                          "[Chip]\nDefault=Family\nRomSize=8K\nWriteTime=9\nChipEraseTime=40\n[New]\n");
  ASSERT_EQ(spi_.GetDeviceList(1, &r, sizeof r), 1);
  EXPECT_STREQ(r.MakerName, "Second maker");
  EXPECT_EQ(r.PageSize, 32);
  EXPECT_EQ(r.RomSize, 8192);
  EXPECT_EQ(r.Vcc1, 250);
  EXPECT_EQ(r.WriteTime, 9);
  // The count stays 2 because [New] was not among the chip names read at Init.
  EXPECT_EQ(spi_.GetDeviceList(-1, nullptr, 0), 2);
  EXPECT_STREQ(spi_.ReadParam("ChipEraseTime"), "40");
  // GetWriteTime keeps the value held since SelectDevice (20) even though the file now has
  // WriteTime=9, while ReadParam already sees the new ChipEraseTime.
  EXPECT_EQ(spi_.GetWriteTime(), 20) << "the selected chip stays as it was selected";
  ASSERT_EQ(spi_.SelectDevice("Chip"), 1);
  EXPECT_EQ(spi_.GetWriteTime(), 9);
}

TEST_F(Frame, SettingText) {
  Select(DistIni("Microchip"), "25LC640A");
  char buffer[16];
  // On success the return is the text length without the terminator: "32,4096,5" is 9.
  EXPECT_EQ(spi_.GetSetting(buffer, 16), 9);
  EXPECT_STREQ(buffer, "32,4096,5");
  EXPECT_EQ(spi_.SetSetting("16,128,5"), 1);  // 8 characters
  EXPECT_EQ(spi_.GetSetting(buffer, 9), 8);
  EXPECT_STREQ(buffer, "16,128,5");
  // When the buffer is too small, or null, the return is the needed size with the terminator, 8 +
  // 1 = 9, so a caller can tell it apart from a success.
  EXPECT_EQ(spi_.GetSetting(buffer, 8), 9);
  EXPECT_EQ(spi_.GetSetting(nullptr, 64), 9);
  // Fields left out or empty keep their values, so "64" changes only the first field and ",,9"
  // only the third.
  EXPECT_EQ(spi_.SetSetting("64"), 1);  // the others stay
  EXPECT_EQ(spi_.GetSetting(buffer, 16), 8);
  EXPECT_STREQ(buffer, "64,128,5");
  EXPECT_EQ(spi_.SetSetting(",,9"), 1);
  // The third field of the setting text is the value GetWriteTime reports.
  EXPECT_EQ(spi_.GetWriteTime(), 9);
  // A null text is accepted and reports success.
  EXPECT_EQ(spi_.SetSetting(nullptr), 1);
}

TEST_F(Frame, PowerWordClasses) {
  Select(DistIni("Microchip"), "25LC640A");
  const struct {
    int word;
    int vcc1;
    int voltageClass;
  } cases[] = {{3, 180, 1},   {239, 180, 1}, {240, 250, 2}, {309, 250, 2}, {310, 330, 3},
               {449, 330, 3}, {450, 500, 4}, {509, 500, 4}, {1, 500, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(spi_.MultiSetPower(0, c.word), 1) << c.word;
    DeviceRecord r{};
    // The power word also rewrites Vcc1 in the selected device's record.
    spi_.GetDeviceParam(&r, sizeof r);
    EXPECT_EQ(r.Vcc1, c.vcc1) << c.word;
    sim::AdapterState s;
    ASSERT_TRUE(sim::GetState("a0", &s));
    EXPECT_EQ(s.voltageClass, c.voltageClass) << c.word;
    EXPECT_TRUE(s.powered);
    ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
    ASSERT_TRUE(sim::GetState("a0", &s));
    EXPECT_FALSE(s.powered);
  }
  // External supply: no voltage request at all.
  sim::ClearLog("a0");
  ASSERT_EQ(spi_.MultiSetPower(0, 2), 1);
  EXPECT_EQ(Count(Traffic("a0"), "40 C2"), 0);
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);

  sim::ClearLog("a0");
  // Words from 510 up and adapter indexes outside 0–9 are rejected before any request is sent.
  EXPECT_EQ(spi_.MultiSetPower(0, 510), 0);
  EXPECT_EQ(spi_.MultiSetPower(0, 100000), 0);
  EXPECT_EQ(spi_.MultiSetPower(10, 1), 0);
  EXPECT_EQ(spi_.MultiSetPower(-1, 1), 0);
  EXPECT_TRUE(Traffic("a0").empty());
}

TEST_F(Frame, OutOfRangeAdaptersAndBadArgumentsFailQuietly) {
  Select(DistIni("Microchip"), "25LC640A");
  // Powering on before ClearLog keeps the power-on traffic out of the log checked at the end.
  ASSERT_EQ(spi_.MultiSetPower(0, 1), 1);
  sim::ClearLog("a0");
  unsigned char buffer[16] = {};
  for (int bad : {-1, 10, 1000}) {
    EXPECT_EQ(spi_.MultiRead(bad, 0, buffer, 4), 0);
    EXPECT_EQ(spi_.MultiWrite(bad, 0, buffer, 4), 0);
    EXPECT_EQ(spi_.FastWrite(bad, 0, buffer, 4), 0);
    EXPECT_EQ(spi_.MultiWaitDone(bad, 10), 0);
    EXPECT_EQ(spi_.MultiWriteControl(bad, 1), 0);
    EXPECT_EQ(spi_.MultiChipErase(bad), 0);
    EXPECT_EQ(spi_.MultiSectorErase(bad, 0), 0);
    EXPECT_EQ(spi_.MultiReadId(bad, buffer), 0);
    // The functions that return a number fail with -1 rather than 0, and SetLED returns nothing,
    // so only the traffic check below covers it.
    EXPECT_EQ(spi_.MultiGetFrmVersion(bad), -1);
    EXPECT_EQ(spi_.QelGetLastError(bad), -1);
    EXPECT_EQ(spi_.IsActive(bad), 0);
    EXPECT_EQ(spi_.SetWriteMode(bad, 0), 0);
    EXPECT_EQ(spi_.SetNickName(bad, "x"), 0);
    EXPECT_EQ(spi_.GetNickName(bad, reinterpret_cast<char*>(buffer)), 0);
    spi_.SetLED(bad, 1);
  }
  // Negative addresses and lengths, null buffers and LED values outside the accepted range fail
  // just like bad indexes, without touching the bus.
  EXPECT_EQ(spi_.MultiRead(0, -1, buffer, 4), 0);
  EXPECT_EQ(spi_.MultiRead(0, 0, buffer, -4), 0);
  EXPECT_EQ(spi_.MultiRead(0, 0, nullptr, 4), 0);
  EXPECT_EQ(spi_.MultiWrite(0, -2, buffer, 4), 0);
  EXPECT_EQ(spi_.FastWrite(0, 0, buffer, -1), 0);
  EXPECT_EQ(spi_.MultiSectorErase(0, -4096), 0);
  EXPECT_EQ(spi_.MultiReadId(0, nullptr), 0);
  spi_.SetLED(0, 4);
  spi_.SetLED(0, -1);
  EXPECT_TRUE(Traffic("a0").empty()) << sim::FormatLog(sim::Log("a0"));
  ASSERT_EQ(spi_.MultiSetPower(0, 0), 1);
}

TEST_F(Frame, SingleByteAndWordAccess) {
  Select(DistIni("Microchip"), "25LC640A");
  // Closed adapter: the read sends nothing and fails.
  EXPECT_EQ(spi_.ReadByte(0), -1);
  EXPECT_EQ(spi_.ReadWord(0), -1);
  ASSERT_EQ(spi_.SetPower(1), 1);
  // The three bytes are placed at 0x100–0x102, so the word at 0x101 is read low byte first: 0x34,
  // 0x12 → 0x1234.
  ASSERT_TRUE(sim::PokeImage("a0", sim::Bus::SPI, 0x100, {0x00, 0x34, 0x12}));
  EXPECT_EQ(spi_.ReadByte(0x100), 0);
  EXPECT_EQ(spi_.ReadWord(0x101), 0x1234);
  // Only the low byte of 0x1A5 is written (0xA5). Each write must finish with WaitDone before the
  // next one.
  EXPECT_EQ(spi_.WriteByte(0x200, 0x1A5), 1);
  ASSERT_EQ(spi_.WaitDone(100), 1);
  EXPECT_EQ(spi_.WriteWord(0x202, 0xBEEF), 1);
  ASSERT_EQ(spi_.WaitDone(100), 1);
  // 0x201 is never written and still holds 0xFF; the word goes in low byte first, 0xEF then 0xBE.
  EXPECT_EQ(sim::ReadImage("a0", sim::Bus::SPI, 0x200, 4), (Bytes{0xA5, 0xFF, 0xEF, 0xBE}));
  EXPECT_EQ(spi_.SetPower(0), 1);
}

TEST_F(Frame, FirmwareLastErrorAndActivity) {
  EXPECT_EQ(spi_.GetFrmVersion(), 0x300);
  EXPECT_EQ(spi_.MultiGetFrmVersion(0), 0x300);
  // An empty slot gives -1 for both the firmware version and the last error, and 0 for IsActive.
  EXPECT_EQ(spi_.MultiGetFrmVersion(1), -1);  // nothing plugged there
  EXPECT_EQ(spi_.QelGetLastError(0), 0);
  EXPECT_EQ(spi_.QelGetLastError(1), -1);
  EXPECT_EQ(spi_.IsActive(0), 1);
  EXPECT_EQ(spi_.IsActive(1), 0);
  // A single stalled request is enough for QelGetLastError to report -1.
  sim::FailRequests("a0", 1, usb::Status::Stall, 0xC8);
  EXPECT_EQ(spi_.QelGetLastError(0), -1);
}

TEST_F(Frame, ReadParamOnSeveralThreads) {
  Select(DistIni("Winbond"), "W25Q64FV");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        // Threads start with opposite parity, so at every step two threads ask for each key; each
        // thread counts its own mismatches in wrong[t], which only that thread writes.
        const std::string key = (k + t) % 2 ? "ChipEraseTime" : "ReadId";
        const std::string want = (k + t) % 2 ? "100" : "0x9F";
        if (want != spi_.ReadParam(key.c_str())) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// No fixture here: the test builds its own rig and library so that it can Free and then Load
// again.
TEST(FrameUnload, SwitchesLedsOffAndClosesAdapters) {
  sim::TestRig rig;
  rig.Add(Adapter("u0", "25LC640A"));
  ASSERT_TRUE(rig.Load());
  PluginLibrary spi;
  ASSERT_EQ(spi.Load("QELSPI.so"), "");
  ASSERT_EQ(spi.Init((BinDir() + "Device/SPI/Microchip.ini").c_str()), 1);
  ASSERT_EQ(spi.SelectDevice("25LC640A"), 1);
  ASSERT_EQ(spi.MultiSetPower(0, 1), 1);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("u0", &s));
  EXPECT_EQ(s.led, 0x09);
  // Free switches the LED from 0x09 to 0x00 and releases the adapter, which is why the second Load
  // can power it again.
  spi.Free();
  ASSERT_TRUE(sim::GetState("u0", &s));
  EXPECT_EQ(s.led, 0x00);
  // Closed: a fresh load can open and power it again.
  ASSERT_EQ(spi.Load("QELSPI.so"), "");
  ASSERT_EQ(spi.Init((BinDir() + "Device/SPI/Microchip.ini").c_str()), 1);
  ASSERT_EQ(spi.SelectDevice("25LC640A"), 1);
  EXPECT_EQ(spi.MultiSetPower(0, 1), 1);
}

namespace {

class Nicknames : public StackTest {
 protected:
  // Adapters 0 and 3: four plugged, the middle two pulled again.
  void SetUp() override {
    Start({Adapter("n0", "25LC640A"),
           Adapter("n1", "25LC640A"),
           Adapter("n2", "25LC640A"),
           Adapter("n3", "25LC640A", sim::kDefaultFirmware, "GANG03")});
    ASSERT_EQ(spi_.MultiGetFrmVersion(3), 0x300);  // starts the device host
    ASSERT_TRUE(sim::Unplug("n1"));
    ASSERT_TRUE(sim::Unplug("n2"));
  }
  std::string Name(int adapter) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    return spi_.GetNickName(adapter, buffer) ? std::string(buffer) : std::string("<none>");
  }
};

}  // namespace

TEST_F(Nicknames, ScanNamesAndWrites) {
  // Slots without an adapter, including the unplugged n1 and n2, have no name. An adapter with no
  // stored nickname is named "Qel-20-" followed by its index.
  EXPECT_EQ(spi_.InitNickName(), 12);
  const std::string expected[10] = {"Qel-20-0", "<none>", "<none>", "GANG03", "<none>",
                                    "<none>",   "<none>", "<none>", "<none>", "<none>"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Name(i), expected[i]) << i;
  char buffer[9];
  // An unplugged adapter and a null buffer both fail.
  EXPECT_EQ(spi_.GetNickName(1, buffer), 0);
  EXPECT_EQ(spi_.GetNickName(0, nullptr), 0);

  // The 10-character name is stored on the adapter cut to its first 8 bytes.
  EXPECT_EQ(spi_.SetNickName(0, "LONGNAME10"), 1);
  sim::AdapterState s;
  ASSERT_TRUE(sim::GetState("n0", &s));
  EXPECT_EQ(s.nickname, (Bytes{'L', 'O', 'N', 'G', 'N', 'A', 'M', 'E'}));
  EXPECT_EQ(Name(0), "Qel-20-0") << "the table changes at the next scan";
  EXPECT_EQ(spi_.InitNickName(), 12);
  EXPECT_EQ(Name(0), "LONGNAME");

  // An empty name clears all 8 stored bytes to zero. A null name is accepted for adapter 3 too,
  // and after the scan it falls back to the default name.
  EXPECT_EQ(spi_.SetNickName(0, ""), 1);
  ASSERT_TRUE(sim::GetState("n0", &s));
  EXPECT_EQ(s.nickname, Bytes(8, 0));
  EXPECT_EQ(spi_.SetNickName(3, nullptr), 1);
  // Setting a name on an unplugged adapter fails.
  EXPECT_EQ(spi_.SetNickName(1, "absent"), 0);
  EXPECT_EQ(spi_.InitNickName(), 12);
  EXPECT_EQ(Name(0), "Qel-20-0");
  EXPECT_EQ(Name(3), "Qel-20-3");

  // A nickname request that fails gives the default name.
  EXPECT_EQ(spi_.SetNickName(3, "ABC"), 1);
  // The stalled request makes only this scan fall back to the default name; the next scan reads
  // the stored "ABC".
  sim::FailRequests("n3", 1, usb::Status::Stall, 0xCB);
  EXPECT_EQ(spi_.InitNickName(), 12);
  EXPECT_EQ(Name(3), "Qel-20-3");
  EXPECT_EQ(spi_.InitNickName(), 12);
  EXPECT_EQ(Name(3), "ABC");
}
