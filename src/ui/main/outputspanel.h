#pragma once
// The main window's outputs panel: the eight output boxes, the inclination bars, the rotation
// dial and the new-data and alarm flags, shown from one pass.
#include "core/numberformat.h"
#include "core/outputreading.h"

#include <cstddef>

namespace qts {

namespace Ui {
class frmMain;
}

// Shown in steps, as the pass comes in: one output's box and bar (index 0 .. 7 of the outputs),
// the flags once the flagged outputs are read, and the dial, which costs the most to paint.
// usb: over the card a read that did not reach the part brought an old answer, which is no
// reading; its box stays empty and its bar and the dial stay where the last reading put them.
void ShowOutput(Ui::frmMain& ui, std::size_t index, const OutputReading& reading, bool usb,
                const NumberLocale& locale);
// The flags from the first `read` outputs (all eight unless told).
void ShowOutputFlags(Ui::frmMain& ui, const OutputReading& reading, bool usb,
                     std::size_t read = OutputReading::kOutputs);
void ShowRotation(Ui::frmMain& ui, const OutputReading& reading, bool usb);

} // namespace qts
