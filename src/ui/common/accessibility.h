#pragma once
// Makes every window usable with a screen reader, the keyboard and desktop automation:
// accessible names from captions and the labels that name each control, Enter presses the
// focused button, and (with QTS48517_EXPOSE_IDS=1) each widget's objectName as its accessible
// description so automation finds controls by the program's own names.

class QApplication;
class QWidget;

namespace qts {

// Installs the application-wide filter that names the widgets of every window as it is shown.
// exposeIds: put objectName into the accessible description of every widget.
void InstallAccessibility(QApplication& app, bool exposeIds);

// Reads QTS48517_EXPOSE_IDS from the environment ("1" turns the identifiers on).
bool ExposeIdsFromEnvironment();

// Names one window's widgets now (the filter calls this on show; tests may call it directly).
void NameWidgets(QWidget* window, bool exposeIds);

} // namespace qts
