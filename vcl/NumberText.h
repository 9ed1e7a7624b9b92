// Numbers typed or stored as text: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "0x" or "$"; nothing may
// follow, and the value must fit 32 bits. Every reader of numbers in the
// program goes through these, so they all agree.
#pragma once

#include "platform/win32/ansi.h"

bool TryNumberText(const AnsiString& text, int& value);
int NumberTextDef(const AnsiString& text, int def);
