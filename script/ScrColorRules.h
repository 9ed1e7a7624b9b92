// How the script editor divides its text into token classes for colouring.
// The text is the editor's: Shift-JIS bytes, lines ended by CR LF (a lone CR
// or LF also ends a line). Spans are in editor positions: a line break and a
// double-byte character each count one.
#pragma once

#include <string_view>
#include <vector>

namespace scrcolour {

enum TokenClass { kPlain = 0, kComment = 1, kKeyword = 2, kFunction = 3 };

// The editor's own list, in the order it is tried.
inline constexpr int kKeywordCount = 13;
extern const char* const kKeywords[kKeywordCount];

struct Span {
  int start;
  int length;
  int cls;
  bool operator==(const Span&) const = default;
};

// Colours the lines from the one holding position `from` up to position
// `to` (the line holding to - 1 is the last), each line as one pass. A block
// comment open at the first line's start is a comment span from its "/*"; a
// comment token running past `to` is kept whole. Neighbouring spans of one
// class come out as one span, so each span is one change of the editor.
std::vector<Span> ClassifyLines(std::string_view text, int from, int to);

// Number of editor positions in the text.
int PositionCount(std::string_view text);

}  // namespace scrcolour
