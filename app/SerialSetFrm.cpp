#include "app/SerialSetFrm.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "app/HexEdit.h"
#include "app/MainFrm.h"

TSerialSetForm* SerialSetForm = nullptr;

namespace {

constexpr const char* kSection = "SerialNumber";
constexpr int kSampleNumber = 4660;  // 0x1234

AnsiString J(const char* utf8) { return win32::Utf8ToAnsi(utf8); }

// An item index of the file, or the default when it names no item.
int ItemIndexOf(const TIniFile& ini, const char* key, int def, int count) {
  const int index = ini.ReadInteger(kSection, key, def);
  return index >= 0 && index < count ? index : def;
}

}  // namespace

TSerialSetForm::TSerialSetForm(TComponent* owner) : TForm(owner) {
  SetName("SerialSetForm");
  SetCaption(J("シリアル番号設定"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 468, 430);

  auto label = [this](TWinControl* parent, const char* name, const char* caption, int left, int top, int width) {
    auto* l = MakeControl<TLabel>(this, parent, name, left, top, width, 13);
    l->SetCaption(J(caption));
    return l;
  };
  auto radio = [this](const char* name, const char* caption, int left, int top, int width, int height,
                      std::initializer_list<const char*> items, int index) {
    auto* r = MakeControl<TRadioGroup>(this, this, name, left, top, width, height);
    r->SetCaption(J(caption));
    for (const char* item : items) r->Items()->Add(J(item));
    r->SetItemIndex(index);
    return r;
  };

  Label1 = label(this, "Label1", "開始番号", 16, 16, 110);
  StartNo = MakeControl<TEdit>(this, this, "StartNo", 130, 12, 90, 21);
  StartNo->SetMaxLength(6);
  Label2 = label(this, "Label2", "開始アドレス(HEX)", 16, 44, 110);
  StartAdr = MakeControl<TEdit>(this, this, "StartAdr", 130, 40, 90, 21);
  StartAdr->SetMaxLength(6);

  DataType = radio("DataType", "データタイプ", 8, 72, 148, 84, {"バイナリ", "テキスト(降順)", "テキスト(昇順)"}, 0);
  DataStyle = radio("DataStyle", "データ形式", 160, 72, 148, 84, {"バイナリ/16進", "BCD/10進"}, 0);
  DataSize = radio("DataSize", "バイト数／桁数", 312, 72, 148, 84, {"1", "2", "4", "8"}, 1);
  DataSize->SetColumns(2);
  WordMode = radio("WordMode", "テキスト書き込み方法", 8, 160, 148, 64, {"バイト配列", "ワード配列"}, 0);
  EndianMode = radio("EndianMode", "エンディアン", 160, 160, 148, 64, {"リトル", "ビッグ"}, 0);
  ShowDataItem = radio("ShowDataItem", "表示データ", 312, 160, 148, 64, {"4660(=1234H)", "実際のデータ"}, 0);

  SampleGroup = MakeControl<TGroupBox>(this, this, "SampleGroup", 8, 230, 452, 96);
  SampleGroup->SetCaption(J("格納サンプル"));
  Label3 = label(SampleGroup, "Label3", "バイトオフセット", 10, 22, 96);
  Label4 = label(SampleGroup, "Label4", "メモリデータ", 10, 46, 96);
  Label5 = label(SampleGroup, "Label5", "※バイナリデータは４バイトまで", 10, 74, 300);
  TPanel** panels[8] = {&Panel1, &Panel2, &Panel3, &Panel4, &Panel5, &Panel6, &Panel7, &Panel8};
  for (int i = 0; i < 8; ++i) {
    const int left = 110 + i * 42;
    auto* offset = label(SampleGroup, ("lbOffset" + std::to_string(i)).c_str(), "", left, 22, 38);
    offset->SetCaption(std::to_string(i));
    offset->SetAlignment(taCenter);
    TPanel* panel = MakeControl<TPanel>(this, SampleGroup, ("Panel" + std::to_string(i + 1)).c_str(), left, 42, 38, 21);
    panel->SetBevelOuter(bvLowered);
    panel->SetCaption("");
    *panels[i] = panel;
  }

  chConfirm = MakeControl<TCheckBox>(this, this, "chConfirm", 16, 336, 320, 17);
  chConfirm->SetCaption(J("シリアル番号書き込み前に確認する"));
  chConfirm->SetChecked(true);

  WriteBtn = MakeControl<TButton>(this, this, "WriteBtn", 16, 366, 96, 25);
  WriteBtn->SetCaption(J("書き込み"));
  OkBtn = MakeControl<TButton>(this, this, "OkBtn", 284, 366, 80, 25);
  OkBtn->SetCaption("OK");
  OkBtn->SetDefault(true);
  CancelBtn = MakeControl<TButton>(this, this, "CancelBtn", 372, 366, 80, 25);
  CancelBtn->SetCaption(J("キャンセル"));
  CancelBtn->SetCancel(true);

  auto sample = [this](TObject*) { ShowSample(); };
  StartNo->OnChange = sample;
  StartNo->OnKeyPress = Bind(this, &TSerialSetForm::StartNoKeyPress);
  StartAdr->OnKeyPress = Bind(this, &TSerialSetForm::StartAdrKeyPress);
  DataType->OnClick = Bind(this, &TSerialSetForm::DataTypeClick);
  DataStyle->OnClick = sample;
  DataSize->OnClick = sample;
  WordMode->OnClick = sample;
  EndianMode->OnClick = sample;
  ShowDataItem->OnClick = Bind(this, &TSerialSetForm::ShowDataItemClick);
  WriteBtn->OnClick = Bind(this, &TSerialSetForm::WriteBtnClick);
  OkBtn->OnClick = Bind(this, &TSerialSetForm::OkBtnClick);
  CancelBtn->OnClick = Bind(this, &TSerialSetForm::CancelBtnClick);
  OnCreate = Bind(this, &TSerialSetForm::FormCreate);

  StartNo->SetText("000000");
  StartAdr->SetText("000000");
  DataTypeClick(nullptr);
}

TSerialSetForm::~TSerialSetForm() {
  if (SerialSetForm == this) SerialSetForm = nullptr;
}

TPanel* TSerialSetForm::SamplePanel(int offset) const {
  TPanel* const panels[8] = {Panel1, Panel2, Panel3, Panel4, Panel5, Panel6, Panel7, Panel8};
  return offset >= 0 && offset < 8 ? panels[offset] : nullptr;
}

SerialLayout TSerialSetForm::Layout() const {
  return {DataType->ItemIndex(), DataStyle->ItemIndex(), DataSize->ItemIndex(), WordMode->ItemIndex(),
          EndianMode->ItemIndex()};
}

int TSerialSetForm::StartNumber() const { return StrToIntDef(StartNo->Text(), 0); }

int TSerialSetForm::EncodeSerialNumber(int number, unsigned char* out) const {
  return EncodeSerial(Layout(), number, out);
}

bool TSerialSetForm::ApplySerialNumber(unsigned char* buffer, int size) {
  unsigned char code[8];
  const int n = EncodeSerialNumber(StartNumber(), code);
  std::int64_t address = HexTextToInt(StartAdr->Text());
  if (MainForm && MainForm->WordMode()) address *= 2;
  // A number that does not fit the buffer or its field is not placed at
  // all: a cut one would be a different number, or one handed out before.
  if (buffer == nullptr || address < 0 || address + n > size || !SerialFits(Layout(), StartNumber())) return false;
  std::memcpy(buffer + address, code, static_cast<std::size_t>(n));
  if (MainForm) MainForm->RefreshGrid();
  return true;
}

bool TSerialSetForm::IncrementSerialNumber() {
  const std::int64_t next = static_cast<std::int64_t>(StartNumber()) + 1;
  // Past the largest int the number would read back as 0 and start over.
  if (next > INT_MAX) return false;
  // Stored first and shown after: a number the file does not hold as used
  // must not be handed out, or a restart would hand it out again.
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    ini.WriteInteger(kSection, "StartNo", static_cast<int>(next));
    ini.UpdateFile();
  } catch (const Exception&) {
    return false;
  }
  StartNo->SetText(Format("%06d", static_cast<int>(next)));
  return true;
}

void TSerialSetForm::ShowSample() {
  const int number = ShowDataItem->ItemIndex() == 0 ? kSampleNumber : StartNumber();
  unsigned char code[8];
  const int count = EncodeSerialNumber(number, code);
  const bool binary = DataType->ItemIndex() != 1 && DataType->ItemIndex() != 2;
  for (int i = 0; i < 8; ++i) {
    TPanel* panel = SamplePanel(i);
    if (i >= count) {
      panel->SetCaption("");
      panel->SetColor(clSilver);
      continue;
    }
    const unsigned char b = code[i];
    panel->SetCaption(binary || b < 0x20 ? Format("%02X", b) : Format("'%c'", b));
    panel->SetColor(clWhite);
  }
}

void TSerialSetForm::LoadSettings() {
  const TIniFile ini(TMainForm::ProgramIniPath());
  StartNo->SetText(Format("%06d", ini.ReadInteger(kSection, "StartNo", 0)));
  StartAdr->SetText(Format("%06X", ini.ReadInteger(kSection, "StartAdr", 0)));
  DataType->SetItemIndex(ItemIndexOf(ini, "DataType", 0, 3));
  DataStyle->SetItemIndex(ItemIndexOf(ini, "DataStyle", 0, 2));
  DataSize->SetItemIndex(ItemIndexOf(ini, "DataSize", 1, 4));
  WordMode->SetItemIndex(ItemIndexOf(ini, "WordMode", 0, 2));
  EndianMode->SetItemIndex(ItemIndexOf(ini, "EndianMode", 0, 2));
  chConfirm->SetChecked(ini.ReadBool(kSection, "CheckMode", true));
  ShowDataItem->SetItemIndex(ItemIndexOf(ini, "ShowDataItem", 0, 2));
  DataTypeClick(nullptr);
}

void TSerialSetForm::SaveSettings() {
  // A refused write ends the saving; what was written stays.
  try {
    TIniFile ini(TMainForm::ProgramIniPath());
    ini.WriteInteger(kSection, "StartNo", StartNumber());
    ini.WriteInteger(kSection, "StartAdr", HexTextToInt(StartAdr->Text()));
    ini.WriteInteger(kSection, "DataType", DataType->ItemIndex());
    ini.WriteInteger(kSection, "DataStyle", DataStyle->ItemIndex());
    ini.WriteInteger(kSection, "DataSize", DataSize->ItemIndex());
    ini.WriteInteger(kSection, "WordMode", WordMode->ItemIndex());
    ini.WriteInteger(kSection, "EndianMode", EndianMode->ItemIndex());
    ini.WriteBool(kSection, "CheckMode", chConfirm->Checked());
    ini.WriteInteger(kSection, "ShowDataItem", ShowDataItem->ItemIndex());
  } catch (const Exception&) {
  }
}

void TSerialSetForm::FormCreate(TObject*) { LoadSettings(); }

void TSerialSetForm::WriteBtnClick(TObject*) {
  if (!MainForm || MainForm->OperationBusy()) return;  // one operation at a time
  if (!MainForm->RequireBuffer()) return;
  if (!ApplySerialNumber(MainForm->EditBuffer(), MainForm->DataBufSize) || !IncrementSerialNumber()) {
    MainForm->ShowStatus(ResultReportText(8), true);
    return;
  }
  MainForm->RefreshGrid();
}

void TSerialSetForm::OkBtnClick(TObject*) { SetModalResult(mrOk); }

void TSerialSetForm::CancelBtnClick(TObject*) { SetModalResult(mrCancel); }

void TSerialSetForm::DataTypeClick(TObject*) {
  const int type = DataType->ItemIndex();
  WordMode->SetEnabled(type == 1 || type == 2);
  ShowSample();
}

void TSerialSetForm::ShowDataItemClick(TObject*) { ShowSample(); }

void TSerialSetForm::StartNoKeyPress(TObject*, char& Key) {
  const auto c = static_cast<unsigned char>(Key);
  if (c >= 0x20 && (c < '0' || c > '9')) Key = 0;
}

void TSerialSetForm::StartAdrKeyPress(TObject*, char& Key) { HexKeyFilter(Key); }
