// The main window's printing commands: the print run ("&Drucken"), the
// printer set-up ("Drucker&installation..."), the test page ("Druck &Test")
// and the choice of the printing font ("F&ont...").
#pragma once

#include <QFont>
#include <optional>

class QWidget;

// Prints from the selection table DB_Selek when it exists, else, after
// asking, from the address table DB_Name: print options, then the print run.
void ChoosePrintTable(QWidget* owner);

// The set-up dialog of the default printer.
void SetupPrinter(QWidget* owner);

// One page with a frame around the printer's whole printable area.
void PrintTestPage(QWidget* owner);

// Lets the user choose the printing font. On a choice, logFont becomes the
// chosen font at screen scale and the result is the font for printing; a
// cancelled choice returns current unchanged.
std::optional<QFont> ChoosePrinterFont(QWidget* owner, QFont& logFont,
                                       const std::optional<QFont>& current);
