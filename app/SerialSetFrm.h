// The serial number settings: the window, created once at start-up.
#pragma once

#include "vcl/Vcl.h"

class TSerialSetForm : public TForm {
  VCL_CLASS(TSerialSetForm)

 public:
  explicit TSerialSetForm(TComponent* owner);

  // Writes the start number into buffer at the start address; true.
  bool ApplySerialNumber(unsigned char* buffer, int size);
  // The start number plus 1, stored at once.
  bool IncrementSerialNumber();
  // The window's section of the program INI file.
  void LoadSettings();
  void SaveSettings();
};

extern TSerialSetForm* SerialSetForm;
