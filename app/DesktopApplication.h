#pragma once

class QApplication;

// Makes the application what a desktop expects of it: its name (the window
// class and the data folder), its icon on every window, Qt's standard texts
// and its locale (dates, numbers, file types) in Chinese. It sets no display
// name, so every window's title bar shows the window's own caption and
// nothing after it.
void setUpDesktopApplication(QApplication& application);
