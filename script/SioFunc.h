// The serial script library: one COM port driven from scripts.
#pragma once

#include "script/ExtFunc.h"
#include "script/SCommX.h"

class cSioFunc : public cExtFunc {
 public:
  explicit cSioFunc(sEquation* owner);
  ~cSioFunc() override;

  AnsiString Execute(int func, const AnsiString& args, int argc) override;

  // The byte an escape sequence "\c" stands for.
  static char EscapeChar(char c);
  // A text as SioPuts sends it.
  static AnsiString EscapeText(const AnsiString& text);

  SCommX Comm;
  unsigned char LastChar = 0;  // the last character given to SioPutc

 private:
  AnsiString sioOpen(const AnsiString& args);
  AnsiString sioPutc(const AnsiString& args);
  AnsiString sioPuts(const AnsiString& args);
  AnsiString sioWait(const AnsiString& args, int argc);
  // A quoted value is matched against words, anything else read as a number.
  int codeArg(const AnsiString& args, const char* first, int firstCode, const char* second, int secondCode);
  // "1" when all of text went out.
  AnsiString send(const AnsiString& text);
};

extern cSioFunc SioFunc;
