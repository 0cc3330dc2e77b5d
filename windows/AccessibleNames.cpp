/*
 * Sets accessible names on a window's controls. name() finds each control by object name with
 * findChild and gives it its Chinese name. The two public functions only supply each window's
 * pairs of names.
 */
#include "AccessibleNames.h"

#include <QString>
#include <QWidget>

#include <utility>

namespace AccessibleNames {
namespace {

using Names = std::initializer_list<std::pair<const char*, const char*>>;

void name(QWidget* window, Names names)
{
    for (const auto& [objectName, accessibleName] : names) {
        auto* control = window->findChild<QWidget*>(QString::fromLatin1(objectName));
        // A control that is not under the window is skipped, so the rest of the list is still
        // named.
        if (control)
            control->setAccessibleName(QString::fromUtf8(accessibleName));
    }
}

} // namespace

void nameMainWindow(QWidget* window)
{
    name(window, {{"DBGrid1", "本机网站列表"},
                  {"Edit1", "网站名称"},
                  {"Edit2", "网址(http://或www开头)"},
                  {"Edit3", "行业"},
                  {"SiteSearchField", "查找网站：名称、网址、行业或拼音"},
                  {"SiteFindBar", "查找栏"},
                  {"GroupBox1", "本机网站"}});
}

void nameLibraryWindow(QWidget* window)
{
    name(window, {{"TreeView1", "网址类型"},
                  {"DBGrid1", "网址库：所选类型的网站"},
                  {"Memo1", "留言：希望本软件增加哪些功能"},
                  {"Memo2", "留言：最需要哪方面的管理功能"}});
}

} // namespace AccessibleNames
