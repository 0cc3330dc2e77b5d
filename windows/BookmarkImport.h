#pragma once

#include "BrowserStores.h"
#include "ImportPlan.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class TADOConnection;

// The "导入收藏夹" window: the browser stores found on this machine and
// "选择文件…"; the chosen source's preview ("将导入 N 个，跳过 M 个重复，
// K 个无效", below it what the user must know: names shortened to the
// list's width, entries too long to be stored, bytes that could not be
// decoded) with every bookmark and what happens to it listed; "导入"
// confirms.
class BookmarkImportDialog : public QDialog
{
    Q_OBJECT

public:
    BookmarkImportDialog(TADOConnection& connection, const QString& machineId,
                         QList<BrowserStore> stores, QWidget* parent = nullptr);
    ~BookmarkImportDialog() override;

    bool hasStores() const { return !m_stores.isEmpty(); }
    // Asks for a file and previews it; false when none was chosen or it
    // could not be read (the reason has been shown).
    bool chooseFile();
    // Reads that bookmark file and previews it; false when it could not be
    // read (the reason has been shown).
    bool previewFile(const QString& path);
    // As previewFile, but a Firefox places.sqlite (an SQLite file) is read
    // as Firefox's store: the files a user can drop on the window.
    bool previewAnyFile(const QString& path);
    bool hasPlan() const { return m_plan != nullptr; }

    // Adds the previewed bookmarks to the machine's list, each through the
    // same rule as a site typed into the main window, with the remark
    // "不推荐" for sites the catalogue does not hold. A progress dialog with
    // a cancel button runs for more than kProgressFrom bookmarks; cancel
    // stops after the current one. A failing statement stops the import and
    // says how many were written and which bookmark failed. Returns the
    // number of rows written.
    int importPlan();

    static constexpr int kProgressFrom = 300;
    // Bookmarks added together (SiteAddition::addAll).
    static constexpr int kSitesPerChunk = 50;

private:
    void preview(const Bookmarks& bookmarks, const TextDecoding::Decoded& decoding);
    void storeChosen();

    TADOConnection& m_connection;
    QString m_machineId;
    QList<BrowserStore> m_stores;
    std::unique_ptr<ImportPlan> m_plan;
    QListWidget* m_storeList;
    QLabel* m_summary;
    QLabel* m_notes;
    QTreeWidget* m_entries;
    QPushButton* m_importButton;
};

// The whole command: the window (or, when no browser store is found, the
// file chooser straight away), then the import. Returns the number of rows
// written, or -1 when the user stopped before importing.
int importBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId);

// The same window with the given file already previewed (a file dropped on
// the main window). Returns -1 when the file could not be read (the reason
// has been shown) or the user stopped before importing.
int importBookmarkFile(QWidget* parent, TADOConnection& connection, const QString& machineId, const QString& path);
