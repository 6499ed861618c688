#pragma once
// What the evaluation report says about where the readings came from: the interface and card,
// whether the part is the simulated one, and every register of the part as read for the report.
// The program fills it; the plot window never talks to the part itself.
#include "report/model/registerdump.h"

#include <QString>

#include <vector>

namespace qts {

struct ReportContext {
    QString interfaceText; // "USB-SPI card", "Parallel port at 0x378", "None"
    QString cardText;      // the card's name and identity, or empty
    bool simulated = false;
    std::vector<RegisterSnapshot> registers;
    // Why the registers are missing (no interface, the part did not answer); empty when read.
    QString setupNote;
};

} // namespace qts
