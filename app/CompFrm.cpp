#include "app/CompFrm.h"

#include "app/MainFrm.h"
#include "app/PluginSlots.h"

TCompForm* CompForm = nullptr;

TCompForm::TCompForm(TComponent* owner) : TForm(owner) {
  SetName("CompForm");
  SetCaption(win32::Utf8ToAnsi("エラーデータ表示"));
  SetBorderStyle(bsSingle);
  SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize});
  SetFormStyle(fsStayOnTop);
  SetPosition(poOwnerFormCenter);
  SetBounds(0, 0, 240, 130);
  BufCntrl = new TRadioGroup(this);
  BufCntrl->SetName("BufCntrl");
  BufCntrl->SetParent(this);
  BufCntrl->SetBounds(8, 4, 130, 80);
  BufCntrl->SetCaption(win32::Utf8ToAnsi("表示データ"));
  BufCntrl->Items()->Add(win32::Utf8ToAnsi("編集データ"));
  BufCntrl->Items()->Add(win32::Utf8ToAnsi("デバイスデータ"));
  BufCntrl->SetItemIndex(0);
  OkBtn = new TButton(this);
  OkBtn->SetName("OkBtn");
  OkBtn->SetParent(this);
  OkBtn->SetBounds(148, 56, 76, 26);
  OkBtn->SetCaption("&OK");
  BufCntrl->OnClick = Bind(this, &TCompForm::BufCntrlClick);
  OkBtn->OnClick = Bind(this, &TCompForm::OkBtnClick);
  OnShow = Bind(this, &TCompForm::FormShow);
  OnClose = Bind(this, &TCompForm::FormClose);
}

void TCompForm::FormShow(TObject*) {
  if (!MainForm) return;
  MainForm->CompareView = true;
  BufCntrl->SetItemIndex(0);
  MainForm->ViewCompBuf = false;
  MainForm->RefreshGrid();
}

void TCompForm::BufCntrlClick(TObject*) {
  if (!MainForm) return;
  MainForm->ViewCompBuf = BufCntrl->ItemIndex() == 1;
  MainForm->RefreshGrid();
}

void TCompForm::OkBtnClick(TObject*) {
  if (MainForm && MainForm->hDll && SetLED) SetLED(MainForm->CurAdapter, 1);
  Close();
}

void TCompForm::FormClose(TObject*, TCloseAction&) {
  if (!MainForm) return;
  MainForm->CompareView = false;
  MainForm->EnableMainUI(true);
  MainForm->ViewCompBuf = false;
  MainForm->RefreshGrid();
}

TCompForm::~TCompForm() {
  if (CompForm == this) CompForm = nullptr;
}
