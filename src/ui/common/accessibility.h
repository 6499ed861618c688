#pragma once
// Makes every window usable with a screen reader, the keyboard and desktop automation:
// accessible names from captions and the labels that name each control, Enter presses the
// focused button, a reading-order tab chain, and (with QTS48517_EXPOSE_IDS=1) each widget's
// objectName as its accessible description so automation finds controls by the program's own
// names.

class QApplication;
class QObject;
class QWidget;

namespace qts {

// Installs the application-wide filter that names the widgets of every window as it is shown and
// sets up its keyboard use. exposeIds: put objectName into the accessible description of every
// widget. Returns the filter; deleting it removes it again (tests install and remove it).
QObject* InstallAccessibility(QApplication& app, bool exposeIds);

// Reads QTS48517_EXPOSE_IDS from the environment ("1" turns the identifiers on).
bool ExposeIdsFromEnvironment();

// Names one window's widgets now (the filter calls this on show; tests may call it directly).
void NameWidgets(QWidget* window, bool exposeIds);

// Puts one window's controls into the tab chain in reading order: frame by frame, each frame top
// to bottom and left to right (columns first where a frame is laid out in columns), and lets the
// Tab key reach its scroll bars. The filter does this once per window, when it is first shown.
void OrderTabs(QWidget* window);

} // namespace qts
