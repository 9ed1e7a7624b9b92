/*
 * Manages nicknames for up to ten adapters, one row each, where row i opens device node i by path.
 * Each access opens a handle, does one DeviceIoControl request and closes it again. Refresh reads
 * every name, Write sends the ticked rows, and the row button blinks that adapter's LEDs. Names
 * are held to kNameBytes bytes and cut only between whole Shift-JIS characters. accepted_ keeps
 * each row's last text that fit, so an overlong edit can be rebuilt from it. reporting_ skips one
 * refresh on activation after an error box.
 */
#include "app/NickNameFrm.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/sys/AdapterIoctl.h"

TNickNameForm* NickNameForm = nullptr;

using namespace win32;

namespace {

AnsiString J(const char* utf8) { return Utf8ToAnsi(utf8); }

// The characters of a Shift-JIS text, each as its one or two bytes; a lead
// byte at the very end stands alone.
std::vector<std::string> Characters(const AnsiString& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    // A lead byte followed by another byte gives a two-byte character. A lead byte as the last
    // byte gives a one-byte one, so the loop always advances.
    const std::size_t n =
        IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

}  // namespace

TNickNameForm::TNickNameForm(TComponent* owner) : TForm(owner) {
  SetName("NickNameForm");
  SetCaption(J("Qel-20 ニックネーム作成"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetBounds(0, 0, 372, 356);

  // These are pointers to the named members, so one loop fills both those members and the indexed
  // arrays that RowOf searches.
  TGroupBox** groups[kRows] = {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4, &GroupBox5,
                               &GroupBox6, &GroupBox7, &GroupBox8, &GroupBox9, &GroupBox10};
  TCheckBox** checks[kRows] = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4, &CheckBox5,
                               &CheckBox6, &CheckBox7, &CheckBox8, &CheckBox9, &CheckBox10};
  TEdit** edits[kRows] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9, &Edit10};
  TButton** buttons[kRows] = {&Button1, &Button2, &Button3, &Button4, &Button5,
                              &Button6, &Button7, &Button8, &Button9, &Button10};
  // Devices 1..5 down the left, 6..10 down the right.
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i + 1);
    const int left = i < 5 ? 8 : 186;
    // For example, i=7 lands in the right column (left 186) on the third line (top 4+2*50=104).
    const int top = 4 + (i % 5) * 50;
    TGroupBox* group = MakeControl<TGroupBox>(this, this, "GroupBox" + n, left, top, 172, 46);
    group->SetCaption("Device" + n);
    TCheckBox* check = MakeControl<TCheckBox>(this, group, "CheckBox" + n, 8, 20, 17, 17);
    TEdit* edit = MakeControl<TEdit>(this, group, "Edit" + n, 28, 18, 84, 21);
    edit->SetMaxLength(kNameBytes);
    TButton* button = MakeControl<TButton>(this, group, "Button" + n, 118, 16, 46, 25);
    button->SetCaption(J("ﾁｪｯｸ"));
    // All ten rows share these three handlers; RowOf maps the sender back to its row.
    edit->OnKeyPress = Bind(this, &TNickNameForm::EditKeyPress);
    edit->OnChange = Bind(this, &TNickNameForm::EditChange);
    button->OnClick = Bind(this, &TNickNameForm::CheckClick);
    *groups[i] = group;
    *checks[i] = checks_[i] = check;
    *edits[i] = edits_[i] = edit;
    *buttons[i] = buttons_[i] = button;
  }

  GroupBox11 = MakeControl<TGroupBox>(this, this, "GroupBox11", 8, 256, 250, 56);
  GroupBox11->SetCaption(J("デバイス操作"));
  RefreshBtn = MakeControl<TButton>(this, GroupBox11, "RefreshBtn", 12, 20, 108, 27);
  RefreshBtn->SetCaption(J("再読み込み"));
  WriteBtn = MakeControl<TButton>(this, GroupBox11, "WriteBtn", 130, 20, 108, 27);
  WriteBtn->SetCaption(J("書き込み"));
  OkBtn = MakeControl<TBitBtn>(this, this, "OkBtn", 270, 276, 88, 29);
  OkBtn->SetKind(bkOK);

  RefreshBtn->OnClick = Bind(this, &TNickNameForm::RefreshBtnClick);
  WriteBtn->OnClick = Bind(this, &TNickNameForm::WriteBtnClick);
  OkBtn->OnClick = Bind(this, &TNickNameForm::OkBtnClick);
  OnActivate = Bind(this, &TNickNameForm::FormActivate);
}

// A control from no row gives -1, and every caller then does nothing.
int TNickNameForm::RowOf(const TObject* control) const {
  for (int i = 0; i < kRows; ++i)
    if (control == checks_[i] || control == edits_[i] || control == buttons_[i]) return i;
  return -1;
}

// --- device access -------------------------------------------------------------

HANDLE TNickNameForm::OpenAdapterDevice(int i) {
  if (i < 0 || i >= kRows) return INVALID_HANDLE_VALUE;
  char path[32];
  // Row i opens node i, so Device1 is node 0; i=3 gives \\.\KltUsb2Device3.
  std::snprintf(path, sizeof path, "\\\\.\\KltUsb2Device%d", i);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool TNickNameForm::AdapterExists(int i) {
  HANDLE h = OpenAdapterDevice(i);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

AnsiString TNickNameForm::QueryNickName(HANDLE h) {
  char buffer[kNameBytes] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(h, kltusb::IOCTL_ADAPTER_GET_NICKNAME, nullptr, 0, buffer, sizeof buffer, &returned,
                       nullptr))
    return AnsiString();
  // The buffer starts zeroed, and the name ends at the first NUL within the returned count. A
  // full-length name without a NUL is kept whole, and a failed request gives empty text.
  const std::size_t n = std::min<std::size_t>(returned, sizeof buffer);
  return AnsiString(buffer, strnlen(buffer, n));
}

AnsiString TNickNameForm::FitNickName(const AnsiString& text) {
  AnsiString fitted;
  for (const std::string& c : Characters(text)) {
    // The loop stops at the first character that does not fit, so with one byte left a two-byte
    // character is dropped whole.
    if (fitted.size() + c.size() > kNameBytes) break;
    fitted += c;
  }
  return fitted;
}

bool TNickNameForm::StoreNickName(HANDLE h, const AnsiString& text) {
  // Cut on a character boundary: half a character would be stored for good.
  const AnsiString name = FitNickName(text);
  // The record is zero-padded, and the full fixed-size record is sent whatever the name's length.
  char record[kNameBytes] = {};
  std::memcpy(record, name.data(), name.size());
  DWORD returned = 0;
  return DeviceIoControl(h, kltusb::IOCTL_ADAPTER_SET_NICKNAME, record, sizeof record, nullptr, 0, &returned,
                         nullptr) != FALSE;
}

AnsiString TNickNameForm::ReadAdapterNickName(int i) {
  HANDLE h = OpenAdapterDevice(i);
  if (h == INVALID_HANDLE_VALUE) return AnsiString();
  AnsiString name = QueryNickName(h);
  CloseHandle(h);
  return name;
}

bool TNickNameForm::WriteAdapterNickName(int i, const AnsiString& text) {
  HANDLE h = OpenAdapterDevice(i);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = StoreNickName(h, text);
  CloseHandle(h);
  return ok;
}

bool TNickNameForm::SendLedPattern(HANDLE h, int value) {
  const std::uint16_t word = static_cast<std::uint16_t>(value);
  DWORD returned = 0;
  return DeviceIoControl(h, kltusb::IOCTL_ADAPTER_SET_LED, const_cast<std::uint16_t*>(&word), sizeof word, nullptr,
                         0, &returned, nullptr) != FALSE;
}

void TNickNameForm::IdentifyAdapter(int i) {
  HANDLE h = OpenAdapterDevice(i);
  if (h == INVALID_HANDLE_VALUE) return;
  // Twelve 100 ms steps cycle the three patterns four times, then 0 is sent. Sleep blocks this
  // thread for about 1.2 s.
  static constexpr int kPatterns[3] = {0x02, 0x04, 0x08};
  for (int step = 0; step < 12; ++step) {
    SendLedPattern(h, kPatterns[step % 3]);
    Sleep(100);
  }
  SendLedPattern(h, 0);
  CloseHandle(h);
}

// --- the window ----------------------------------------------------------------

void TNickNameForm::FormActivate(TObject*) {
  // Consumes the flag set by WriteBtnClick, skipping exactly one refresh.
  if (reporting_) {
    reporting_ = false;
    return;
  }
  RefreshBtnClick(nullptr);
}

void TNickNameForm::RefreshBtnClick(TObject*) {
  // Busy is an optional callback; while it reports true, refresh, write and identify all do
  // nothing.
  if (Busy && Busy()) return;
  for (int i = 0; i < kRows; ++i) {
    const bool present = AdapterExists(i);
    checks_[i]->SetEnabled(present);
    buttons_[i]->SetEnabled(present);
    edits_[i]->SetEnabled(present);
    // A name cut inside a character by another tool shows its whole part.
    accepted_[i] = FitNickName(present ? ReadAdapterNickName(i) : AnsiString());
    // SetText fires EditChange; with Modified cleared first, that handler does not tick the row.
    edits_[i]->SetModified(false);
    edits_[i]->SetText(accepted_[i]);
    checks_[i]->SetChecked(false);
  }
}

void TNickNameForm::EditKeyPress(TObject* Sender, char&) {
  const int row = RowOf(Sender);
  if (row >= 0) checks_[row]->SetChecked(true);
}

void TNickNameForm::EditChange(TObject* Sender) {
  const int row = RowOf(Sender);
  if (row < 0) return;
  TEdit* edit = edits_[row];
  // Double-byte characters come as text, not as key presses: an edit by the
  // operator ticks the row as a typed key does.
  if (edit->Modified()) checks_[row]->SetChecked(true);
  const AnsiString text = edit->Text();
  // Text within the byte limit becomes the new fallback. Longer text is rebuilt from the fallback,
  // and that SetText fires this handler again with text that fits.
  if (text.size() <= static_cast<std::size_t>(kNameBytes)) {
    accepted_[row] = text;
    return;
  }
  // Too long for the adapter.
  int cursor = 0;
  edit->SetText(FitEditText(accepted_[row], text, &cursor));
  edit->SetSelStart(cursor);
}

// Finds the characters that before and now share at the start and at the end, and takes the middle
// of now as the insert. The insert is added one character at a time while the total fits. For
// example, with a 3-byte limit, "AB" to "AXYZB" gives prefix A and suffix B; X fits and Y would
// make 4 bytes, so the result is "AXB" with the cursor at 2, counted in characters.
AnsiString TNickNameForm::FitEditText(const AnsiString& before, const AnsiString& now, int* cursor) {
  // What was there stays, and of what came in only the whole characters
  // that still fit.
  const std::vector<std::string> old = Characters(before);
  const std::vector<std::string> text = Characters(now);
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) ++prefix;
  std::size_t suffix = 0;
  // Both bounds leave out the shared prefix, so prefix and suffix never overlap.
  while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
         old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  AnsiString head, tail;
  for (std::size_t k = 0; k < prefix; ++k) head += old[k];
  for (std::size_t k = old.size() - suffix; k < old.size(); ++k) tail += old[k];
  std::size_t kept = prefix;
  for (std::size_t k = prefix; k < text.size() - suffix; ++k) {
    if (head.size() + text[k].size() + tail.size() > static_cast<std::size_t>(kNameBytes)) break;
    head += text[k];
    ++kept;
  }
  if (cursor) *cursor = static_cast<int>(kept);
  return head + tail;
}

void TNickNameForm::WriteBtnClick(TObject*) {
  if (Busy && Busy()) return;
  AnsiString failed;
  for (int i = 0; i < kRows; ++i) {
    if (!checks_[i]->Checked()) continue;
    // The text is sent as typed; StoreNickName fits it again before writing.
    if (WriteAdapterNickName(i, edits_[i]->Text())) continue;
    if (!failed.empty()) failed += ", ";
    failed += "Device" + std::to_string(i + 1);
  }
  if (failed.empty()) return;
  // The rows stay ticked for another try: the window's coming back to the
  // front after the box is no reason to read the adapters again. When it has
  // not come back yet, its coming is skipped.
  reporting_ = true;
  Application->MessageBox(J("ニックネームを書き込めませんでした: ") + failed, Caption(), MB_OK | MB_ICONERROR);
  // Pending messages run first, so an activation already queued consumes the flag. The flag is
  // then kept only if the window is still waiting to come back.
  Application->ProcessMessages();
  reporting_ = !Active();
}

void TNickNameForm::CheckClick(TObject* Sender) {
  if (Busy && Busy()) return;
  const int row = RowOf(Sender);
  if (row >= 0) IdentifyAdapter(row);
}

void TNickNameForm::OkBtnClick(TObject*) { Close(); }
