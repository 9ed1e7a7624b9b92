// How a serial number becomes bytes: the encoding behind the serial-number
// window, kept apart from the window so that it can be exercised alone.
#pragma once

#include "platform/win32/ansi.h"

// The window's choices, as item indexes.
struct SerialLayout {
  int dataType = 0;    // 0 binary, 1 text most significant digit first, 2 text least significant first
  int dataStyle = 0;   // 0 binary / hexadecimal digits, 1 BCD / decimal digits
  int dataSize = 1;    // 0..3: 1, 2, 4 or 8 bytes (digits for text)
  int wordMode = 0;    // text only: 0 one byte per digit, 1 one 16-bit word per digit
  int endianMode = 0;  // 0 little, 1 big
};

// Bytes (or digits) of a size index; an index outside 0..3 counts as the
// default, 2.
int SerialSizeBytes(int dataSize);

// The decimal digits of number (the last 8, zero-padded) packed two per
// byte, lowest pair in the low byte: 1234 gives 0x1234.
int SerialToBcd(int number);

// Writes the encoded number into out (8 bytes, unused ones 0) and returns
// how many of them are placed: the size, at most 4 for the binary type.
int EncodeSerial(const SerialLayout& layout, int number, unsigned char* out);

// Whether EncodeSerial keeps all of number: false when its field (bytes,
// BCD or text digits) is too narrow and the number would be cut, so that
// it repeats an earlier one.
bool SerialFits(const SerialLayout& layout, int number);

// Reads text as "%X" does: leading blanks, an optional sign and "0x", then
// hex digits up to the first other character; 0 when there are none. A value
// beyond 32 bits stays at 0xFFFFFFFF (seen as an int).
int HexTextToInt(const AnsiString& text);
