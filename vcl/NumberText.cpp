#include "vcl/NumberText.h"

#include "vcl/SysUtils.h"

bool TryNumberText(const AnsiString& text, int& value) {
  // The class library's conversion also takes a bare "x" prefix; a number
  // in a text needs "0x" or "$".
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) return false;
  return TryStrToInt(text, value);
}

int NumberTextDef(const AnsiString& text, int def) {
  int v;
  return TryNumberText(text, v) ? v : def;
}
