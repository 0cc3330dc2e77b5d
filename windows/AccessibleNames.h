#pragma once

class QWidget;

// The Chinese names assistive technology reads out for the controls that
// show no text of their own (the grids, the tree, the entry fields whose
// caption is a separate label, the find field). Only names are set: nothing
// the user sees or does changes.
namespace AccessibleNames {

// The main window's controls, the find bar's included.
void nameMainWindow(QWidget* window);

// The site library's controls.
void nameLibraryWindow(QWidget* window);

} // namespace AccessibleNames
