#include "app/BWAccessFrm.h"

#include <algorithm>

#include "app/HexEdit.h"
#include "app/MainFrm.h"
#include "app/PluginSlots.h"
#include "app/ProgSetFrm.h"

TbwAccessForm* bwAccessForm = nullptr;

namespace {

AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

constexpr int kResultRead = 5;
constexpr int kResultWrite = 6;
constexpr int kMinWaitMs = 20;

}  // namespace

TbwAccessForm::TbwAccessForm(TComponent* owner) : TForm(owner) {
  SetName("bwAccessForm");
  SetCaption(J("Byte/Wordアクセス"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 330, 230);

  Label3 = MakeControl<TLabel>(this, this, "Label3", 12, 14, 90, 13);
  Label3->SetCaption(J("データモード"));
  pnlDMode = MakeControl<TPanel>(this, this, "pnlDMode", 108, 8, 100, 24);
  pnlDMode->SetBevelOuter(bvLowered);
  pnlDMode->SetCaption("Byte Mode");
  Label1 = MakeControl<TLabel>(this, this, "Label1", 12, 46, 90, 13);
  Label1->SetCaption(J("アドレス(hex)"));
  StartAdr = MakeControl<TEdit>(this, this, "StartAdr", 108, 42, 100, 21);
  StartAdr->SetText("000");
  Label2 = MakeControl<TLabel>(this, this, "Label2", 12, 76, 90, 13);
  Label2->SetCaption(J("データ(hex)"));
  edRWData = MakeControl<TEdit>(this, this, "edRWData", 108, 72, 100, 21);
  edRWData->SetText("00");

  PowerCont = MakeControl<TRadioGroup>(this, this, "PowerCont", 8, 104, 200, 70);
  PowerCont->SetCaption(J("電源制御"));
  PowerCont->Items()->Add("Power OFF");
  PowerCont->Items()->Add("Power ON");
  PowerCont->SetItemIndex(0);

  ReadBtn = MakeControl<TButton>(this, this, "ReadBtn", 224, 8, 92, 25);
  ReadBtn->SetCaption(J("読み出し(&R)"));
  ReadBtn->SetEnabled(false);
  WriteBtn = MakeControl<TButton>(this, this, "WriteBtn", 224, 40, 92, 25);
  WriteBtn->SetCaption(J("書き込み(&W)"));
  WriteBtn->SetEnabled(false);
  CloseBtn = MakeControl<TButton>(this, this, "CloseBtn", 224, 148, 92, 25);
  CloseBtn->SetCaption(J("閉じる(&C)"));

  OnShow = Bind(this, &TbwAccessForm::FormShow);
  OnCloseQuery = Bind(this, &TbwAccessForm::FormCloseQuery);
  StartAdr->OnKeyPress = Bind(this, &TbwAccessForm::StartAdrKeyPress);
  PowerCont->OnClick = Bind(this, &TbwAccessForm::PowerContClick);
  ReadBtn->OnClick = Bind(this, &TbwAccessForm::ReadBtnClick);
  WriteBtn->OnClick = Bind(this, &TbwAccessForm::WriteBtnClick);
  CloseBtn->OnClick = Bind(this, &TbwAccessForm::CloseBtnClick);
}

void TMainForm::mnByteAccessClick(TObject*) {
  if (OperationBusy()) return;  // one operation at a time
  if (bwAccessForm) bwAccessForm->ShowModal();
}

void TbwAccessForm::FormShow(TObject*) {
  DataWidth = MainForm ? MainForm->cbDataMode->ItemIndex() : 0;
  pnlDMode->SetCaption(DataWidth == 0 ? "Byte Mode" : "Word Mode");
  edRWData->SetText(DataWidth == 0 ? "00" : "0000");
  PowerContClick(PowerCont);
}

void TbwAccessForm::PowerContClick(TObject*) {
  if (PowerCont->ItemIndex() != 1) {
    ReadBtn->SetEnabled(false);
    WriteBtn->SetEnabled(false);
    if (MainForm) MainForm->AccessPower(false);
    return;
  }
  if (MainForm && MainForm->AccessPower(true)) {
    ReadBtn->SetEnabled(true);
    WriteBtn->SetEnabled(true);
    return;
  }
  Application->MessageBox(J("電源制御に失敗しました。ハードウェアを確認してください。"), Application->Title(),
                          win32::MB_OK);
  PowerCont->SetItemIndex(0);  // its click powers off and disables the buttons
}

void TbwAccessForm::FormCloseQuery(TObject*, bool& CanClose) {
  if (PowerCont->ItemIndex() != 1) return;
  CanClose = false;
  Application->MessageBox(J("閉じる前に、Power OFF状態にしてください。"), Application->Title(), win32::MB_OK);
}

void TbwAccessForm::StartAdrKeyPress(TObject*, char& Key) { HexKeyFilter(Key); }

long long TbwAccessForm::CheckedAddress() {
  // A field that is no address must not stand for address 0.
  long long address = -1;
  const bool hex = HexText(StartAdr->Text(), address);
  const long long size = MainForm ? MainForm->DataBufSize : 0;
  // Both bytes of a word must be in the chip.
  if (!hex || address + (DataWidth != 0 ? 2 : 1) > size) {
    Application->MessageBox(J("※アドレス範囲エラーです"), Application->Title(), win32::MB_OK);
    return -1;
  }
  return address;
}

void TbwAccessForm::ReadBtnClick(TObject*) {
  if (!MainForm) return;
  const long long address = CheckedAddress();
  if (address < 0) return;
  const int value = MainForm->AccessRead(static_cast<int>(address), DataWidth != 0);
  if (value < 0) {
    // A failed read has no value to show.
    edRWData->SetText("");
    Application->MessageBox(ResultReportText(kResultRead), Application->Title(), win32::MB_OK);
    return;
  }
  edRWData->SetText(Format(DataWidth == 0 ? "%02X" : "%04X", value));
}

void TbwAccessForm::WriteBtnClick(TObject*) {
  if (!MainForm) return;
  const long long address = CheckedAddress();
  if (address < 0) return;
  const int data = static_cast<int>(HexFieldValue(edRWData) & 0xFFFF);
  if (!MainForm->AccessWrite(static_cast<int>(address), data, DataWidth != 0))
    Application->MessageBox(ResultReportText(kResultWrite), Application->Title(), win32::MB_OK);
}

void TbwAccessForm::CloseBtnClick(TObject*) { Close(); }

// --- The main window's single accesses -----------------------------------------------

bool TMainForm::AccessPower(bool on) {
  if (OperationBusy()) return false;  // one operation at a time
  if (!on) {
    SetAdapterPower(CurAdapter, 0, false);
    return true;
  }
  return SetAdapterPower(CurAdapter, MainPowerWord(), false) != 0;
}

int TMainForm::AccessRead(int address, bool word) {
  if (OperationBusy() || !PluginBound()) return -1;
  const int n = word ? 2 : 1;
  if (address < 0 || address > DataBufSize - n) return -1;
  unsigned char cell[4] = {};
  if (MultiRead(CurAdapter, address, cell, n) != n) return -1;
  return cell[0] | cell[1] << 8;
}

bool TMainForm::AccessWrite(int address, int data, bool word) {
  if (OperationBusy() || !PluginBound()) return false;
  const int n = word ? 2 : 1;
  if (address < 0 || address > DataBufSize - n) return false;
  const unsigned char bytes[2] = {static_cast<unsigned char>(data), static_cast<unsigned char>(data >> 8)};

  MultiWriteControl(CurAdapter, 1);
  if (QelGetLastError) QelGetLastError(CurAdapter);  // clears the adapter's error byte
  const bool aai = SelDevice.DeviceType == 2 && GetDeviceIniInt("ExtDevType", 0) == 3 && ProgSetForm &&
                   ProgSetForm->chUseAAI->Checked();
  const int mode = ApplyWriteMode(CurAdapter, aai ? 2 : 1);
  bool ok = false;
  if (mode != 0) {
    ok = FastWrite && FastWrite(CurAdapter, address, bytes, n) == n;
  } else {
    ok = MultiWrite(CurAdapter, address, bytes, n) == n;
    // A chip slower than the usual wait gets its own write time: the power
    // must not go off in the middle of its cycle.
    if (MultiWaitDone(CurAdapter, std::max(kMinWaitMs, SelDevice.WriteTime)) == 0) ok = false;
  }
  win32::Sleep(100);
  ApplyWriteMode(CurAdapter, 0);
  MultiWriteControl(CurAdapter, 0);
  // In fast mode the adapter keeps what went wrong on the bus.
  if (mode != 0 && QelGetLastError && QelGetLastError(CurAdapter) != 0) ok = false;
  return ok;
}
