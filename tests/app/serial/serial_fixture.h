// The serial-number window among the program's windows: its settings set as
// the operator sets them, its counter read from the edit and from the
// program INI file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/SerialSetFrm.h"
#include "tests/app/ops/ops_fixture.h"

namespace serialtest {

struct Settings {
  int type = 0, style = 0, size = 1, word = 0, endian = 0;
};

class SerialTest : public opstest::OpsTest {
 protected:
  TSerialSetForm* Serial() const { return SerialSetForm; }

  void Set(const Settings& s, const char* startNo, const char* startAdr) {
    TSerialSetForm* f = Serial();
    f->DataType->SetItemIndex(s.type);
    f->DataStyle->SetItemIndex(s.style);
    f->DataSize->SetItemIndex(s.size);
    f->WordMode->SetItemIndex(s.word);
    f->EndianMode->SetItemIndex(s.endian);
    f->StartNo->SetText(startNo);
    f->StartAdr->SetText(startAdr);
  }

  std::string StartNoText() const { return Serial()->StartNo->Text(); }
  // StartNo as the program INI file holds it, -1 when it holds none.
  int StoredStartNo() const {
    return TIniFile(IniPath()).ReadInteger("SerialNumber", "StartNo", -1);
  }
  // The program INI file's text with its line ends as "\n".
  std::string IniText() const {
    std::ifstream in(win32::AnsiToUtf8(IniPath()), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::erase(text, '\r');
    return text;
  }
};

}  // namespace serialtest
