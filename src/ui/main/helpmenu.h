#pragma once
// The main window's Help menu: About (the program's version and licence) and the guide to
// evaluating a part, the README's section of that name built into the program, so it reads the
// same from the build tree and from the installed package.
#include <QString>

class QMenuBar;
class QWidget;

namespace qts {

// Adds Help (mnuHelp) with Evaluating a Part (mnuGuide) and About (mnuAbout) to the bar; the
// windows they open are parent's.
void AddHelpMenu(QMenuBar& bar, QWidget& parent);

// The guide's text (Markdown) and the About box's.
QString GuideText();
QString AboutText();

} // namespace qts
