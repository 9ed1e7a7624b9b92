// What goes out on the line for SioPuts and SioPutc, and what SioWait makes
// of what comes in.
#include "tests/script/sio/sio_fixture.h"

namespace siotest {
namespace {

TEST_F(SioTest, SioPutsSendsTheTextAfterEscapes) {
  Open();
  const struct {
    const char* arg;
    std::string bytes;
  } cases[] = {
      {"\"AT\\r\"", "AT\r"},
      {"\"a\\n\"", "a\n"},  // no line-end translation on the way out
      {"\"\\e\\g\\n\\r\\t\\q\"", "\x1B\x07\n\r\tq"},
      // The second of a doubled backslash goes out and escapes the next byte.
      {"\"a\\\\nb\"", "a\\\nb"},
      {"12", "12"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(Eval(std::string("SioPuts(") + c.arg + ")"), "1");
    EXPECT_EQ(Hex(peer.Receive(c.bytes.size())), Hex(c.bytes));
  }
  // Nothing more than the bytes above went out.
  EXPECT_EQ(Eval("SioPuts(\"!\")"), "1");
  EXPECT_EQ(peer.Receive(1), "!");
}

TEST_F(SioTest, SioPutsSendsDoubleByteCharactersWhole) {
  Open();
  // "ソ" and "表" end in 0x5C, which is no backslash inside the character.
  const std::string so = win32::Utf8ToAnsi("ソ");
  const std::string hyo = win32::Utf8ToAnsi("表");
  ASSERT_EQ(Hex(so + hyo), "83 5C 95 5C");
  EXPECT_EQ(Eval("SioPuts(\"" + so + "n" + hyo + "\")"), "1");
  EXPECT_EQ(Hex(peer.Receive(5)), "83 5C 6E 95 5C");
  EXPECT_EQ(Eval("SioPuts(\"" + so + "\\n\")"), "1");
  EXPECT_EQ(Hex(peer.Receive(3)), "83 5C 0A");
}

TEST_F(SioTest, SioPutcSendsOneByteAndEscapesAcrossCalls) {
  Open();
  const struct {
    const char* arg;
    const char* result;
    std::string bytes;
  } steps[] = {
      {"65", "1", "A"},
      {"0x141", "1", "A"},  // the low byte
      {"\"\"", "0", ""},
      {"92", "1", ""},  // a lone backslash waits for the next character
      {"\"n\"", "1", "\n"},
      {"\"\\r\"", "1", "\r"},
      {"\"r\"", "1", "r"},
      {"\"\\\\\"", "1", "\\"},  // an escaped backslash is remembered and escapes again
      {"\"t\"", "1", "\t"},
      {"\"xyz\"", "1", "x"},
      {"0", "1", std::string(1, '\0')},
  };
  std::string expected;
  for (const auto& c : steps) {
    EXPECT_EQ(Eval(std::string("SioPutc(") + c.arg + ")"), c.result) << c.arg;
    expected += c.bytes;
  }
  // A last byte shows that nothing else went out in between.
  EXPECT_EQ(Eval("SioPutc(33)"), "1");
  expected += "!";
  EXPECT_EQ(Hex(peer.Receive(expected.size())), Hex(expected));
}

TEST_F(SioTest, ClosedPortSendsNothing) {
  EXPECT_EQ(Eval("SioPutc(65)"), "0");
  EXPECT_EQ(Eval("SioPuts(\"AT\")"), "0");
  Open();
  Eval("SioClose()");
  EXPECT_EQ(Eval("SioPutc(65)"), "0");
  EXPECT_EQ(Eval("SioPuts(\"AT\")"), "0");
  // The backslash given while closed was not remembered.
  EXPECT_EQ(Eval("SioPutc(92)"), "0");
  Open();
  EXPECT_EQ(Eval("SioPutc(\"n\")"), "1");
  EXPECT_EQ(peer.Receive(1), "n");
}

TEST_F(SioTest, SioWaitNamesTheTextThatMatched) {
  const std::string so = win32::Utf8ToAnsi("ソ");
  const struct {
    std::string stream;
    std::string args;
    std::string result;
  } cases[] = {
      {"ATZ\r\nOK\r\n", "\"OK\",\"ERROR\"", "\"OK\""},
      {"ATZ\r\nERROR\r\n", "\"OK\",\"ERROR\"", "\"ERROR\""},
      // Texts that end on the same byte win in argument order.
      {"xBOK", "\"BOK\",\"OK\"", "\"BOK\""},
      {"xBOK", "\"OK\",\"BOK\"", "\"OK\""},
      // The first text to be complete wins, however long the others are.
      {"ABCD", "\"ABCD\",\"BC\"", "\"BC\""},
      {"OK", "\"\",\"OK\"", "\"OK\""},
      {"xOK", "t", "\"OK\""},  // a variable's value
      {std::string("\0\0\xFF", 3) + so + "OK", "\"OK\"", "\"OK\""},
      {std::string("\x01\xFF", 2) + so + "z", "\"\xFF" + so + "\"", "\"\xFF" + so + "\""},
      {std::string("a\0b", 3), "\"b\"", "\"b\""},
  };
  ASSERT_TRUE(s.Run("t=\"OK\";"));
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.stream) + " / " + c.args);
    Open();
    ASSERT_TRUE(peer.Send(c.stream));
    EXPECT_EQ(Eval("SioWait(" + c.args + ")"), c.result);
    Eval("SioClose()");
  }
}

TEST_F(SioTest, SioWaitEndsEmptyAfterOneTimeOutOfSilence) {
  Open();
  std::int64_t t0 = Now();
  EXPECT_EQ(Eval("SioWait(\"OK\",\"ERROR\")"), "");
  EXPECT_GE(Now() - t0, 3000);
  // Well before the bound of ten time-outs. At scale 0 the port's reader and
  // the waiting script both move the one clock, so a loaded host may see
  // more than one time-out pass here.
  EXPECT_LT(Now() - t0, 10000);

  // Bytes that match nothing, then silence.
  ASSERT_TRUE(peer.Send("OERRO"));
  t0 = Now();
  EXPECT_EQ(Eval("SioWait(\"OK\",\"ERROR\")"), "");
  EXPECT_GE(Now() - t0, 3000);
}

TEST_F(SioTest, SioWaitWithoutTextsOrPort) {
  EXPECT_EQ(Eval("SioWait()"), "");
  EXPECT_EQ(Eval("SioWait(\"OK\")"), "\"\"");
  Open();
  EXPECT_EQ(Eval("SioWait()"), "");
  const std::int64_t t0 = Now();
  EXPECT_EQ(Eval("SioWait(\"\",\"\")"), "\"\"");
  EXPECT_LT(Now() - t0, 1000);  // nothing to wait for, no read
}

}  // namespace
}  // namespace siotest
