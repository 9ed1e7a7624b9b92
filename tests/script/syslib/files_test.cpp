// Text files and the variables kept in the program INI file, run as script
// statements on the real engine.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/sim/sim.h"
#include "tests/common/SmallDisk.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/script/syslib/syslib_fixture.h"
#include "vcl/IniFiles.h"

namespace systest {
namespace {

TEST_F(SysEngineTest, GetsReadsLinesInTextMode) {
  const struct {
    const char* bytes;
    std::vector<std::pair<const char*, const char*>> reads;  // result, value
  } cases[] = {
      {"ab\r\ncd\r\n", {{"0", "\"ab\n\""}, {"0", "\"cd\n\""}, {"1", "\"\""}}},
      {"ab\r\ncd", {{"0", "\"ab\n\""}, {"0", "\"cd\""}, {"1", "\"\""}}},
      {"a\rb\r\n\r\n", {{"0", "\"a\rb\n\""}, {"0", "\"\n\""}, {"1", "\"\""}}},  // a lone CR stays
      {"x\n\"q", {{"0", "\"x\n\""}, {"0", "\"\"q\""}, {"1", "\"\""}}},          // a line starting with a quote
      {"", {{"1", "\"\""}, {"1", "\"\""}}},
  };
  const std::string path = File("lines.txt");
  for (const auto& c : cases) {
    WriteBytes(path, c.bytes);
    std::string script = "h=ReadOpen(" + Lit(path) + ");";
    for (std::size_t i = 0; i < c.reads.size(); ++i)
      script += "r" + std::to_string(i) + "=Gets(h,v" + std::to_string(i) + ");";
    ASSERT_TRUE(Run(script + "Close(h);")) << Errors();
    EXPECT_NE(Var("h"), "0");
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(Var("r" + std::to_string(i)), c.reads[i].first) << c.bytes << " read " << i;
      EXPECT_EQ(Var("v" + std::to_string(i)), c.reads[i].second) << c.bytes << " read " << i;
    }
  }
}

TEST_F(SysEngineTest, GetcReadsBytesInTextMode) {
  const std::string path = File("chars.txt");
  WriteBytes(path, "a\r\n\r");
  ASSERT_TRUE(Run("h=ReadOpen(" + Lit(path) + ");r0=Getc(h,c0);r1=Getc(h,c1);r2=Getc(h,c2);r3=Getc(h,c3);"
                  "Close(h);r4=Getc(h,c4);"));
  EXPECT_EQ(Var("r0") + Var("c0"), "0\"a\"");
  EXPECT_EQ(Var("r1") + Var("c1"), "0\"\n\"");
  EXPECT_EQ(Var("r2") + Var("c2"), "0\"\r\"");
  EXPECT_EQ(Var("r3") + Var("c3"), "1\"\xFF\"");  // the end
  EXPECT_EQ(Var("r4") + Var("c4"), "1\"\"");      // a closed handle
}

TEST_F(SysEngineTest, LongLinesComeInPiecesOf1023Bytes) {
  const std::string path = File("long.txt");
  std::string line;
  for (int i = 0; i < 3000; ++i) line += static_cast<char>('a' + i % 26);
  WriteBytes(path, line + "\r\nz");
  ASSERT_TRUE(Run("h=ReadOpen(" + Lit(path) + ");r0=Gets(h,v0);r1=Gets(h,v1);r2=Gets(h,v2);r3=Gets(h,v3);"
                  "r4=Gets(h,v4);Close(h);"));
  EXPECT_EQ(Var("v0"), "\"" + line.substr(0, 1023) + "\"");
  EXPECT_EQ(Var("v1"), "\"" + line.substr(1023, 1023) + "\"");
  EXPECT_EQ(Var("v2"), "\"" + line.substr(2046) + "\n\"");
  EXPECT_EQ(Var("v3"), "\"z\"");
  EXPECT_EQ(Var("r0") + Var("r1") + Var("r2") + Var("r3") + Var("r4"), "00001");
}

TEST_F(SysEngineTest, CrLfAcrossEveryBufferEdgeReadsAsLf) {
  // "x" and then empty lines: a CR stands at every odd offset, so whatever
  // power of two the reads come in, some CR LF is cut between two reads.
  const std::string path = File("edges.txt");
  std::string bytes = "x";
  for (int i = 0; i < 70000; ++i) bytes += "\r\n";
  WriteBytes(path, bytes);
  ASSERT_TRUE(Run("h=ReadOpen(" + Lit(path) + ");Gets(h,first);n=0;bad=0;"
                  "while(Gets(h,v)==0){n++;if(v!=Chr(10)){bad++;}}Close(h);"))
      << Errors();
  EXPECT_EQ(Var("first"), "\"x\n\"");
  EXPECT_EQ(Var("n"), "69999");
  EXPECT_EQ(Var("bad"), "0");
}

TEST_F(SysEngineTest, PutsAndPutcWriteInTextMode) {
  const std::string path = File("out.txt");
  ASSERT_TRUE(Run("h=WriteOpen(" + Lit(path) + ");r0=Puts(h,\"\");r1=Puts(h,\"a\"+Chr(10)+\"b\"+Chr(13));"
                  "r2=Putc(h,Chr(10));r3=Putc(h,\"xyz\");r4=Putc(h,\"\");Close(h);r5=Puts(h,\"late\");"));
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\r\nx");
  EXPECT_EQ(Var("r0") + Var("r1") + Var("r2") + Var("r3") + Var("r4"), "00000");
  EXPECT_EQ(Var("r5"), "1");
  // Nothing written: an empty file.
  ASSERT_TRUE(Run("h=WriteOpen(" + Lit(path) + ");r=Puts(h,\"\");Close(h);"));
  EXPECT_EQ(Var("r"), "0");
  EXPECT_EQ(ReadBytes(path), "");
}

// A written file replaces the old one at Close: until then a reader sees
// the old file whole.
TEST_F(SysEngineTest, AWrittenFileReplacesTheOldOneAtClose) {
  const std::string path = File("log.txt");
  WriteBytes(path, "old log\r\n");
  ASSERT_TRUE(Run("h=WriteOpen(" + Lit(path) + ");Puts(h,\"new\"+Chr(10));r=ReadOpen(" + Lit(path) +
                  ");Gets(r,before);Close(r);Close(h);"))
      << Errors();
  EXPECT_EQ(Var("before"), "\"old log\n\"");
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_EQ(dir.List().size(), 1u) << "no temporary file left";
}

// On a full disk the text never reaches the file: Puts says so once its
// bytes are due to be written, and Close at the latest, as a failed
// statement with @LastError set. The old file stays whole.
TEST_F(SysEngineTest, AWriteThatDoesNotReachTheDiskIsReported) {
  const struct {
    const char* what;
    int lines;
    const char* puts;  // the last Puts's answer
  } cases[] = {
      {"a line", 1, "0"},
      {"more lines than the buffer holds", 4000, "1"},
  };
  for (const auto& c : cases) {
    klt_test::SmallDisk disk("64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.File("out.txt"), fresh = disk.File("new.txt");
    WriteBytes(path, "serial 0041 passed\r\n");
    ASSERT_TRUE(disk.Fill());
    h.errors.clear();
    const std::string lines = "i=0;while(i<" + std::to_string(c.lines) + "){w=Puts(h,\"serial 0042 passed\"+Chr(10));i++;}";
    ASSERT_TRUE(Run("h=WriteOpen(" + Lit(path) + ");" + lines + "Close(h);e=@LastError;h=WriteOpen(" + Lit(fresh) +
                        ");" + lines + "Close(h);",
                    false));
    EXPECT_EQ(Var("w"), c.puts) << c.what;
    EXPECT_EQ(Var("e"), "\"File write error.\"") << c.what;
    EXPECT_EQ(Errors(), "File write error.(1);File write error.(1);") << c.what;
    EXPECT_EQ(ReadBytes(path), "serial 0041 passed\r\n") << c.what;
    EXPECT_FALSE(std::ifstream(fresh).good()) << c.what << ": no empty file made";
    EXPECT_EQ(sys.OpenFileCount(), 0) << c.what;
  }
}

TEST_F(SysEngineTest, ShiftJisFileCopiedByteForByte) {
  // Trail bytes 0x5C ("表", "ソ") and 0x7C, half-width katakana, a lone CR
  // and a last line without its end.
  const std::string text = "\x95\x5C\x83\x5C\x83\x7C\r\n\xB6\xC0\xB6\xC5 abc\r\n\r\nx\ry\r\n\x93\xFA\x96\x7B";
  const std::string in = File("sjis_in.txt"), out = File("sjis_out.txt");
  WriteBytes(in, text);
  ASSERT_TRUE(Run("a=ReadOpen(" + Lit(in) + ");b=WriteOpen(" + Lit(out) + ");"
                  "while(Gets(a,v)==0){Puts(b,v);}Close(a);Close(b);"))
      << Errors();
  EXPECT_EQ(ReadBytes(out), text);
}

TEST_F(SysEngineTest, HandlesAreNeverUsedTwice) {
  const std::string path = File("h.txt");
  WriteBytes(path, "one\r\n");
  ASSERT_TRUE(Run("a=ReadOpen(" + Lit(path) + ");Close(a);b=ReadOpen(" + Lit(path) + ");r=Gets(a,v);"
                  "m=ReadOpen(" + Lit(File("missing.txt")) + ");"));
  EXPECT_NE(Var("a"), "0");
  EXPECT_NE(Var("b"), Var("a"));
  EXPECT_EQ(Var("r") + Var("v"), "1\"\"");  // the stale handle reaches nothing, not b's file
  EXPECT_EQ(Var("m"), "0");
  EXPECT_EQ(sys.OpenFileCount(), 1);
}

TEST_F(SysEngineTest, CloseOfZeroOrAClosedHandleFails) {
  const std::string path = File("c.txt");
  WriteBytes(path, "");
  ASSERT_TRUE(Run("h=ReadOpen(" + Lit(path) + ");Close(0);a=@LastError;@LastError=\"\";"
                  "Close(h);b=@LastError;Close(h);c=@LastError;",
                  false));
  EXPECT_EQ(Var("a"), "\"Invalid file handle.\"");
  EXPECT_EQ(Var("b"), "\"\"");
  EXPECT_EQ(Var("c"), "\"Invalid file handle.\"");
  EXPECT_EQ(h.errors.size(), 2u) << Errors();
}

TEST_F(SysEngineTest, FilesLeftOpenAreClosedAtTheEnd) {
  const std::string path = File("left.txt");
  {
    cSystemFunc lib(&h.eng.Equation);
    ASSERT_EQ(lib.Execute(23, Lit(path), 1), "1");
    EXPECT_EQ(lib.Execute(27, "1," + Lit("kept\n"), 2), "0");
    EXPECT_EQ(lib.OpenFileCount(), 1);
  }
  EXPECT_EQ(ReadBytes(path), "kept\r\n");
}

TEST_F(SysEngineTest, OnlyPlainFilesOpen) {
  ::mkdir(File("folder").c_str(), 0755);
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", File("zero").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", File("tofifo").c_str()), 0);
  const struct {
    std::string expr;
  } cases[] = {
      {"\"\\\\.\\KltUsb2Device0\""},
      {"\"\\\\?\\C:\\x.txt\""},
      {Lit(File("folder"))},
      {Lit(File("fifo"))},
      {"\"/dev/null\""},
      {Lit(File("zero"))},           // a link to /dev/zero
      {Lit(File("tofifo"))},
      {"\"/proc/self/comm\""},       // the kernel's files look plain
      {"\"/sys/kernel/uevent_seqnum\""},
      {"\"" + File("a") + "\"+Chr(0)+\"b\""},
      {"\"\""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Run("r=ReadOpen(" + c.expr + ");w=WriteOpen(" + c.expr + ");")) << c.expr;
    EXPECT_EQ(Var("r"), "0") << c.expr;
    EXPECT_EQ(Var("w"), "0") << c.expr;
  }
  // "//" would start a comment in a script line.
  EXPECT_EQ(sys.Execute(22, "\"//./KltUsb2Device0\"", 1), "0");
  EXPECT_EQ(sys.Execute(23, "\"\\/.\\KltUsb2Device0\"", 1), "0");
  EXPECT_EQ(sys.OpenFileCount(), 0);
  EXPECT_FALSE(std::ifstream(File("a")).good());  // not created under the name cut at the NUL
}

// The kind of file is decided on what was opened: a link that is swapped
// between a plain file and /dev/zero while scripts open it never gives a
// script the device.
TEST_F(SysEngineTest, ALinkSwappedWhileOpeningNeverReachesADevice) {
  const std::string plain = File("plain.txt"), link = File("link.txt"), next = File("next");
  WriteBytes(plain, "plain");
  ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool zero = true; !stop; zero = !zero) {
      ::unlink(next.c_str());
      if (::symlink(zero ? "/dev/zero" : plain.c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
    }
  });
  const bool ran = Run("n=0;opened=0;other=0;while(n<20000){h=ReadOpen(" + Lit(link) +
                       ");if(h!=0){opened++;Gets(h,v);if(v!=\"plain\"){other++;}Close(h);}n++;}");
  stop = true;
  swapper.join();
  ASSERT_TRUE(ran) << Errors();
  EXPECT_NE(Var("opened"), "0");
  EXPECT_EQ(Var("other"), "0");
  EXPECT_EQ(sys.OpenFileCount(), 0);
}

// A simulated adapter under the real driver: a script's file functions
// never reach it.
TEST_F(SysEngineTest, DeviceNamesNeverReachTheAdapter) {
  sim::TestRig rig;
  plugin_test::PlugAdapters(rig, {sim::AdapterSpec{}});
  if (HasFatalFailure()) return;
  sim::EnableLog("sim0");
  sim::ClearLog("sim0");
  ASSERT_TRUE(Run("r=ReadOpen(\"\\\\.\\KltUsb2Device0\");g=Gets(r,v);c=Getc(r,v);"
                  "w=WriteOpen(\"\\\\.\\KltUsb2Device0\");p=Puts(w,\"abc\");Close(w);",
                  false));
  EXPECT_EQ(Var("r") + Var("w") + Var("g") + Var("c") + Var("p"), "00111");
  EXPECT_EQ(sim::FormatLog(sim::Log("sim0")), "");
}

// ------------------------------------------------------------ Store, Restore

TEST_F(SysEngineTest, StoreAndRestoreThroughTheProgramIni) {
  ASSERT_TRUE(Run("a=5;s=\"x y\";e=\"\";j=\"" SJIS_AI "\";Store(a,s,e,j);ClearVariable();Restore(a,s,e,j,never);"));
  EXPECT_EQ(Var("a"), "\"5\"");  // a number comes back as the string of its digits
  EXPECT_EQ(Var("s"), "\"x y\"");
  EXPECT_EQ(Var("e"), "\"\"");
  EXPECT_EQ(Var("j"), "\"" SJIS_AI "\"");
  EXPECT_EQ(Var("never"), "\"0\"");
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Variable", "s", "?"), "x y");
  ASSERT_TRUE(Run("ClearData();Restore(a);"));
  EXPECT_EQ(Var("a"), "\"0\"");
  EXPECT_FALSE(TIniFile(IniPath()).SectionExists("Variable"));
  // Elements stored and restored by their names are the ones their indexes reach.
  ASSERT_TRUE(Run("i=2;b[i]=5;b[3]=6;Store(b[i],b[3]);ClearVariable();i=2;Restore(b[i],b[3]);c=b[i]+b[i+1];"));
  EXPECT_EQ(Var("c"), "\"56\"");
  EXPECT_EQ(Var("b[2]"), "\"5\"");
}

TEST_F(SysEngineTest, StoreRefusesWhatTheIniWouldNotKeep) {
  WriteBytes(IniPath(), "[Variable]\r\nok=1\r\n[Other]\r\nkey=old\r\n");
  const std::string before = ReadBytes(IniPath());
  ASSERT_TRUE(Run("crlf=\"a\"+Chr(13)+Chr(10)+\"other=1\";lf=\"a\"+Chr(10);nul=\"a\"+Chr(0)+\"b\";"
                  "long=\"" + std::string(2100, 'x') + "\";"));
  // The argument texts as the library receives them.
  const char* const refused[] = {
      "\"k=v\"",    // a name with "=" writes another key
      "[Other]",    // a name that reads as a section line
      ";note",      // a name that reads as a comment
      "\"a\nb\"",  // a control byte in the name
      " a",         // a name the file trims
      "crlf",       // a value with CR LF: another key
      "lf",         // a value with LF
      "nul",        // a value with a NUL
      "long",       // longer than the INI file reads back
  };
  for (const char* args : refused) {
    h.eng.Equation.ErrorText.clear();
    h.eng.Equation.SetValue("@LastError", "\"\"");
    EXPECT_EQ(sys.Execute(8, args, 1), "") << args;
    EXPECT_EQ(h.eng.Equation.ErrorText, "Store Error.") << args;
    EXPECT_EQ(Var("@LastError"), "\"Store Error.\"") << args;
    EXPECT_EQ(ReadBytes(IniPath()), before) << args;
  }
  // The others of the same call are stored.
  ASSERT_TRUE(Run("p=1;q=\"two\";lf=\"a\"+Chr(10);Store(p,lf,q);", false));
  EXPECT_EQ(Var("@LastError"), "\"Store Error.\"");
  EXPECT_EQ(h.errors.size(), 1u) << Errors();
  const TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Variable", "p", "?"), "1");
  EXPECT_EQ(ini.ReadString("Variable", "q", "?"), "two");
  EXPECT_EQ(ini.ReadString("Variable", "lf", "?"), "?");
  EXPECT_EQ(ini.ReadString("Other", "key", "?"), "old");
}

TEST_F(SysEngineTest, RestoreAssignsTextNeverEvaluated) {
  WriteBytes(IniPath(), "[Variable]\r\nx=\"+ClearData()+\"\r\ny=a\"+ClearVariable()+\"b\r\nz=1+2\r\nkeep=1\r\n");
  ASSERT_TRUE(Run("w=7;Restore(x,y,z);t=x+\"!\";u=Len(y);"));
  EXPECT_EQ(Var("x"), "\"+ClearData()+\"");
  EXPECT_EQ(Var("y"), "\"a\"+ClearVariable()+\"b\"");
  EXPECT_EQ(Var("z"), "\"1+2\"");
  EXPECT_EQ(Var("t"), "\"+ClearData()+!\"");
  EXPECT_EQ(Var("u"), "21");
  EXPECT_EQ(Var("w"), "7");
  EXPECT_EQ(TIniFile(IniPath()).ReadString("Variable", "keep", "?"), "1");
}

}  // namespace
}  // namespace systest
