#pragma once

// The program is Chinese whatever locale it was started in: Qt's own
// dialogs, the dates and numbers they show, and the names of file types
// follow the Simplified Chinese locale of China.
void useChineseLocale();
