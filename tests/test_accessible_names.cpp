// What assistive technology finds in the main window and the site library:
// every control a user can act on, walked through Qt's accessibility
// interfaces, has a role and a name, and the keyboard reaches every one of
// them that takes focus.
#include "MainWindowFixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Roles of elements a user acts on (the grid's cells and headers are what it
// shows, named by their content, and are not listed here).
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::ComboBox:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

struct Element
{
    QString path;
    QAccessible::Role role;
    QString name;
};

QString describe(QAccessibleInterface* element)
{
    QObject* object = element->object();
    const QString objectName = object ? object->objectName() : QString();
    return QStringLiteral("%1(%2)").arg(object ? object->metaObject()->className() : "?", objectName);
}

// The visible elements of the accessible tree below the root, depth first.
void walk(QAccessibleInterface* element, const QString& path, QList<Element>& found, int depth = 0)
{
    if (!element || !element->isValid() || depth > 40)
        return;
    if (element->state().invisible)
        return;
    const QString here = path + "/" + describe(element);
    found << Element{here, element->role(), element->text(QAccessible::Name)};
    // A table's cells are its content: its rows are not walked.
    if (element->role() == QAccessible::Table || element->role() == QAccessible::Tree)
        return;
    for (int i = 0; i < element->childCount(); ++i)
        walk(element->child(i), here, found, depth + 1);
}

// "role name" of the elements a user acts on, and the unnamed ones.
QStringList unnamedInteractive(QWidget* window, QStringList* interactive = nullptr)
{
    QList<Element> found;
    walk(QAccessible::queryAccessibleInterface(window), QString(), found);
    QStringList unnamed;
    for (const Element& e : found) {
        if (!isInteractive(e.role))
            continue;
        if (interactive)
            *interactive << e.name;
        if (e.name.trimmed().isEmpty())
            unnamed << e.path;
    }
    return unnamed;
}

// The widgets Tab reaches from the first one, in order, until it comes back.
QList<QWidget*> tabCycle(QWidget* window, QWidget* first)
{
    QList<QWidget*> visited;
    first->setFocus();
    QWidget* current = first;
    for (int i = 0; i < 100; ++i) {
        visited << current;
        QWidget* next = current->nextInFocusChain();
        while (next != current && !(next->isVisibleTo(window) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        if (next == first || next == current)
            break;
        current = next;
    }
    return visited;
}

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void mainWindowControlsAreNamed();
    void libraryControlsAreNamed();
    void keyboardReachesEveryControl();
};

void TestAccessibleNames::mainWindowControlsAreNamed()
{
    MainWindowFixture f;
    f.addOwnSite("新浪", "www.sina.com.cn");
    QVERIFY(f.open());
    // With the find bar open, so that its field is walked too.
    WindowDriving::triggerAction(f.main.get(), "SiteFind");
    QTRY_VERIFY(f.child<QLineEdit>("SiteSearchField")->isVisible());

    QStringList names;
    const QStringList unnamed = unnamedInteractive(f.main.get(), &names);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("\n")));
    for (const char* expected : {"本机网站列表", "网站名称", "网址(http://或www开头)", "行业", "是否推荐",
                                 "查找网站：名称、网址、行业或拼音"})
        QVERIFY2(names.contains(QString::fromUtf8(expected)), qPrintable(names.join(", ")));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.child<QTableView>("DBGrid1"))->role(), QAccessible::Table);
}

void TestAccessibleNames::libraryControlsAreNamed()
{
    MainWindowFixture f;
    f.catalogue.addSite("百度", "www.baidu.com");
    QVERIFY(f.open());
    QStringList unnamed{"the library never opened"};
    QStringList names;
    QVERIFY(WindowDriving::whileModal([&] { WindowDriving::triggerAction(f.main.get(), "N7"); },
                                      [&](QWidget* library) {
                                          unnamed = unnamedInteractive(library, &names);
                                          auto* tree = WindowDriving::child<QTreeWidget>(library, "TreeView1");
                                          QCOMPARE(QAccessible::queryAccessibleInterface(tree)->role(), QAccessible::Tree);
                                      }));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("\n")));
    for (const char* expected : {"网址类型", "网址库：所选类型的网站", "留言：希望本软件增加哪些功能",
                                 "留言：最需要哪方面的管理功能", "留言"})
        QVERIFY2(names.contains(QString::fromUtf8(expected)), qPrintable(names.join(", ")));
}

void TestAccessibleNames::keyboardReachesEveryControl()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QWidget* window = f.main.get();
    const QList<QWidget*> reached = tabCycle(window, f.child<QLineEdit>("Edit1"));
    QStringList reachedNames;
    for (QWidget* w : reached)
        reachedNames << w->objectName();
    for (const char* control : {"DBGrid1", "Edit1", "Edit2", "Edit3", "CheckBox1"})
        QVERIFY2(reachedNames.contains(QString::fromLatin1(control)), qPrintable(reachedNames.join(", ")));
}

QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
