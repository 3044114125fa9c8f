// The run sequence: the program's phases, once each, in their fixed order.
#include "console/console.h"
#include "display/vga.h"
#include "finale/finale.h"
#include "form/form.h"
#include "machine/machine.h"
#include "runtime/runtime.h"

namespace {

constexpr Text kMessage1 = "PLEASE CHANGE NALVI.APP TO YOUR";
constexpr Text kMessage2 = " NICK.APP! THANKS  -NALVI 98!  ";
constexpr Text kCredit = "BY PelgravoN  ";
constexpr Text kPaletteFile = "pallette.col";

static_assert(kMessage1.length == 31 && kMessage2.length == 31);
static_assert(kCredit.length == 14);

}  // namespace

void ProgramMain() {
  StartConsole();
  ClearScreen();
  LoadFont();
  RunApplicationForm();
  GetKey();

  SetGraphicsMode();
  if (FileExists(kPaletteFile)) LoadPalette(kPaletteFile);
  // The key is looked at only after both messages have passed.
  do {
    ScrollMessage(kMessage1);
    ScrollMessage(kMessage2);
  } while (!KeyWaiting());
  SetTextMode();
  ReleaseGlyphStore();

  WriteLine();
  WriteLine();
  SetTextColor(4);
  WriteText(kCredit);
  GetKey();  // normally the key that ended the scroll loop
  Terminate(0);
}
