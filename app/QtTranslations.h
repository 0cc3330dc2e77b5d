#pragma once

class QCoreApplication;

// Loads Qt's own Simplified Chinese translations (Debian's
// qt6-translations-l10n) from Qt's translations folder, so that standard
// buttons and context menus read "确定", "取消", "复制"… The program's own
// texts are Chinese already and are not translated. Returns false when the
// translations are not installed; the standard texts then stay in English.
bool installQtChineseTranslations(QCoreApplication& application);
