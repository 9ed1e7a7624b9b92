// The supported-device list: every chip the current adapter model offers,
// by plug-in type and maker, from the program, plug-in and device INI
// files; it can be saved as a text file.
#pragma once

#include "vcl/Vcl.h"

class TDevListForm : public TForm {
  VCL_CLASS(TDevListForm)

 public:
  explicit TDevListForm(TComponent* owner);
  ~TDevListForm() override;

  // --- Components ----------------------------------------------------------------
  TMainMenu* MainMenu1;
  TMenuItem* mnFile;
  TMenuItem* mnSaveAs;
  TMenuItem* mnClose;
  TMemo* Memo;
  TStatusBar* StatusBar1;
  TSaveDialog* SaveDialog;

  // Empties the memo and writes the list for the main window's model.
  void BuildDeviceList();
  // One type's makers, from its plug-in INI file.
  void AppendPluginDevices(const AnsiString& path);
  // One maker's chips: the section names of its device INI file, five to a
  // line, tab-separated.
  void AppendDeviceNames(const AnsiString& path);
  void mnSaveAsClick(TObject* Sender);
  void mnCloseClick(TObject* Sender);

 private:
  // The list being built; the memo takes it whole at the end.
  TStringList* lines_;
};

extern TDevListForm* DevListForm;
