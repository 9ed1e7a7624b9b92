/*
 * Carries out the graphics functions of the script language by reading each call's arguments and
 * passing them on to the graph window. GetColor and GetRGB compute a colour number and work with
 * no window; every other function needs GraphForm and does nothing while it is null. The colour
 * functions return their number as text and the rest return empty text, while a refused image size
 * is reported through SetError.
 */
#include "script/GraphFunc.h"

#include "script/GraphFrm.h"
#include "script/ScrFrm.h"
#include "vcl/SysUtils.h"

const char* const cGraphFunc::SizeError = "Image Size Error";

namespace {

// The position of each name is its function number, so this list and the enum below must keep the
// same order; the empty name ends the list.
const char* const kNames[] = {"ShowGraph", "Resize",  "GCls",   "GetColor",     "GetRGB",       "SetPenColor",
                              "SetBrushColor", "MoveTo", "LineTo", "Circle", "Box", "SetLineStyle", "SetLineWidth",
                              "TextOut", ""};

enum {
  fnShowGraph, fnResize, fnGCls, fnGetColor, fnGetRGB, fnSetPenColor, fnSetBrushColor,
  fnMoveTo, fnLineTo, fnCircle, fnBox, fnSetLineStyle, fnSetLineWidth, fnTextOut,
};

}  // namespace

cGraphFunc::cGraphFunc(sEquation* owner) {
  Names = kNames;
  Owner = owner;
}

cGraphFunc::~cGraphFunc() = default;

AnsiString cGraphFunc::Execute(int func, const AnsiString& args, int) {
  // The colour functions need no window.
  if (func == fnGetColor) return IntToStr(TGraphForm::ColorFromName(Unquote(GetArgString(args, 0))));
  if (func == fnGetRGB) {
    const int r = GetArgInt(args, 0), g = GetArgInt(args, 1), b = GetArgInt(args, 2);
    // Only the low byte of each part counts: r = 255, g = 128, b = 0 give 255 + 32768 = 33023, and
    // r = 256 counts as 0.
    return IntToStr((r & 0xFF) + (g & 0xFF) * 256 + (b & 0xFF) * 65536);
  }
  TGraphForm* g = GraphForm;
  if (!g) return AnsiString();
  // A quoted value names a colour (an unknown name is no colour, which is
  // never stored); anything else is the colour number.
  auto colorArg = [&] {
    const AnsiString v = GetArgValue(args, 0);
    // Example: SetPenColor("clRed") looks up the name, while SetPenColor(255) stores 255; the
    // argument is read once for the quote test and again as a number.
    return IsQuoted(v) ? TGraphForm::ColorFromName(Unquote(v)) : GetArgInt(args, 0);
  };
  switch (func) {
    case fnShowGraph:
      if (GetArgInt(args, 0) != 0) {
        g->Show();
      } else {
        g->Hide();
      }
      // Gives the focus back to the script window, so the keyboard stays there after the graph
      // window appears.
      if (ScrForm && ScrForm->Visible() && ScrForm->Enabled()) ScrForm->SetFocus();
      break;
    case fnResize: {
      const int w = GetArgInt(args, 0), h = GetArgInt(args, 1);
      if (!g->SetImageSize(w, h)) SetError(SizeError);
      break;
    }
    case fnGCls: g->Clear(); break;
    case fnSetPenColor: g->SetPenColor(colorArg()); break;
    case fnSetBrushColor: g->SetBrushColor(colorArg()); break;
    case fnMoveTo: {
      const int x = GetArgInt(args, 0), y = GetArgInt(args, 1);
      g->MoveTo(x, y);
      break;
    }
    case fnLineTo: {
      const int x = GetArgInt(args, 0), y = GetArgInt(args, 1);
      g->LineTo(x, y);
      break;
    }
    case fnCircle: {
      const int x = GetArgInt(args, 0), y = GetArgInt(args, 1), r = GetArgInt(args, 2);
      // The fill flag is read like the other arguments, so leaving it out raises the
      // missing-argument error before anything is drawn.
      const int fill = GetArgInt(args, 3);
      g->Circle(x, y, r, fill != 0);
      break;
    }
    case fnBox: {
      const int x = GetArgInt(args, 0), y = GetArgInt(args, 1), w = GetArgInt(args, 2), h = GetArgInt(args, 3);
      const int fill = GetArgInt(args, 4);
      g->Box(x, y, w, h, fill != 0);
      break;
    }
    case fnSetLineStyle: g->SetLineStyle(GetArgInt(args, 0)); break;
    case fnSetLineWidth: g->SetLineWidth(GetArgInt(args, 0)); break;
    case fnTextOut: {
      const int x = GetArgInt(args, 0), y = GetArgInt(args, 1);
      // A number such as 42 comes back quoted from GetArgString and prints as 42 once unquoted; a
      // name prints its value.
      g->TextOut(x, y, Unquote(GetArgString(args, 2)));
      break;
    }
    default: break;
  }
  return AnsiString();
}
