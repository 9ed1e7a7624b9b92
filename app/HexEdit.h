// Hex number fields of the dialogs: the key filter they share and the
// reading of their text.
#pragma once

#include "vcl/Vcl.h"

// A letter is upper-cased; a hex digit or a control key (below 0x20, such as
// backspace) passes, any other key is dropped.
void HexKeyFilter(char& Key);

// The text as a hex number; false when it is empty or holds anything but
// hex digits (pasted text gets past the key filter), or when the value does
// not fit 63 bits.
bool HexText(const AnsiString& text, long long& value);

// The field's value, 0 when it is empty or not hex.
long long HexFieldValue(const TEdit* edit);
