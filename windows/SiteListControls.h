#pragma once

#include "SiteListStore.h"
#include "SiteListUndo.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTableView;
class QTimer;
class SiteListFilter;
class StatusPanels;
class TADOConnection;
class TADOQuery;
class TDataSource;

// The main window's keys and menus for the machine's list beyond adding and
// opening a site: F2 edits a cell in place, the grid's context menu
// ("打开网站", "修改…" (Ctrl+E), "删除" (Delete), "复制网址" (Ctrl+C)),
// Delete removes the selected sites after asking, Ctrl+Z takes the latest change back, and Ctrl+F or
// "文件" > "查找…" opens a find bar over the bottom of the grid. The work is
// done by sitelist/; this class only wires it to the window's controls.
class SiteListControls : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        QMainWindow* window;
        QTableView* grid;
        TDataSource* source; // the grid's data source, over list
        TADOQuery* list;     // the query object holding the machine's list
        TADOConnection* connection;
        StatusPanels* status;
        QMenu* fileMenu;     // "文件"; "查找…" goes first
        const QString* machine;
        std::function<void()> reload; // the list reload of the main window
        std::function<void()> open;   // opens the current site, as a double-click does
    };

    explicit SiteListControls(const Parts& parts);
    ~SiteListControls() override;

    // Handlers.
    void editInPlace(int listRow, int column, const QString& text);
    void editInDialog();
    void removeSelected();
    void undo();
    void copyAddress();
    void showFindBar();
    void search(const QString& text);

    // Shows what was just done in the status bar's first panel for a few
    // seconds, then its own text again.
    void tellDone(const QString& text);

    // The list's rows in the order the grid shows them.
    QList<int> listRowsInShownOrder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(const QString& name, const QString& text, void (SiteListControls::*handler)());
    void buildFindBar();
    Site currentSite() const;
    QList<Site> selectedSites() const;
    void applyEdit(const Site& before, const Site& wanted);
    void reloadShowing(qlonglong id);
    void makeCurrent(int gridRow);
    void restStatus();
    bool confirmRemoval(int count);

    Parts m_parts;
    std::unique_ptr<TADOQuery> m_work;
    SiteListStore m_store;
    SiteListUndo m_undo;
    SiteListFilter* m_filter;
    QMenu* m_menu;
    QFrame* m_findBar = nullptr;
    QLineEdit* m_findField = nullptr;
    QTimer* m_statusTimer;
    QString m_restingStatus;
    bool m_statusBorrowed = false;
};
