// The Printer Options window: printer n's name, widths and control codes, typed in or
// copied from a printer definition picked from PRINTERS.PDR.
#pragma once

namespace services {

// The Printer Options window for printer n (1 or 2); saves LOG.CFG when it closes.
void PrinterOptions(int printer);

}  // namespace services
