/*
 * Previews bookmarks from a browser store, a bookmark file or a Firefox places database against
 * the machine's list, then writes the entries chosen. Every source goes through preview(), which
 * reads the current UsersM rows and builds a fresh ImportPlan. It then fills the summary, the
 * notes and the entry tree, and enables Import only when something is to be imported. importPlan()
 * reads m_plan, so it relies on an earlier preview; it writes the Import entries in chunks through
 * SiteAddition. The free functions build the dialog, obtain a first source, run it and return the
 * count written, or -1.
 */
#include "BookmarkImport.h"

#include "BookmarkFile.h"
#include "BookmarkFileChooser.h"
#include "ColumnWidths.h"
#include "Failure.h"
#include "FirefoxPlaces.h"
#include "MessageBoxes.h"
#include "SiteAddition.h"
#include "SiteIconDelegate.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "Trim.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("导入收藏夹");

} // namespace

BookmarkImportDialog::BookmarkImportDialog(TADOConnection& connection, const QString& machineId,
                                           QList<BrowserStore> stores, QWidget* parent)
    : QDialog(parent), m_connection(connection), m_machineId(machineId), m_stores(std::move(stores))
{
    setObjectName(QStringLiteral("BookmarkImportDialog"));
    setWindowTitle(kTitle);
    resize(640, 480);

    // With no stores found, the label says so and the list is hidden, leaving the file button as
    // the only source.
    auto* storesLabel = new QLabel(hasStores() ? QStringLiteral("本机浏览器的收藏夹：")
                                               : QStringLiteral("本机没有找到浏览器的收藏夹。"),
                                   this);
    storesLabel->setObjectName(QStringLiteral("storesLabel"));
    m_storeList = new QListWidget(this);
    m_storeList->setObjectName(QStringLiteral("storeList"));
    for (const BrowserStore& store : m_stores)
        m_storeList->addItem(store.caption());
    m_storeList->setVisible(hasStores());
    m_storeList->setMaximumHeight(110);
    // Picking a row previews that store straight away; no separate step loads it.
    connect(m_storeList, &QListWidget::currentRowChanged, this, [this] { storeChosen(); });

    auto* chooseButton = new QPushButton(QStringLiteral("选择文件…"), this);
    chooseButton->setObjectName(QStringLiteral("chooseFileButton"));
    // Auto-default is off here and on Cancel, so Enter always goes to the default Import button
    // rather than to whichever button has focus.
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, [this] { chooseFile(); });

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_notes = new QLabel(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setWordWrap(true);
    m_notes->setVisible(false);
    m_entries = new QTreeWidget(this);
    m_entries->setObjectName(QStringLiteral("entries"));
    m_entries->setRootIsDecorated(false);
    m_entries->setUniformRowHeights(true);
    m_entries->setHeaderLabels({QStringLiteral("网站名称"), QStringLiteral("网址"), QStringLiteral("行业"), QStringLiteral("处理")});
    // Column 0 draws each site's icon, taken from the address in column 1 of the same row.
    SiteIconDelegate::install(m_entries, 0, [](const QModelIndex& index) {
        return index.sibling(index.row(), 1).data().toString();
    });

    auto* buttons = new QDialogButtonBox(this);
    m_importButton = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setDefault(true);
    // Stays disabled until a preview's plan has at least one entry to import.
    m_importButton->setEnabled(false);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(storesLabel);
    layout->addWidget(m_storeList);
    layout->addWidget(chooseButton, 0, Qt::AlignLeft);
    layout->addWidget(m_summary);
    layout->addWidget(m_notes);
    layout->addWidget(m_entries, 1);
    layout->addWidget(buttons);
}

BookmarkImportDialog::~BookmarkImportDialog() = default;

bool BookmarkImportDialog::chooseFile()
{
    // importBookmarks can call this before exec, while the dialog is still hidden; the chooser
    // then takes the dialog's parent instead.
    const QString path = BookmarkFileChooser::openFile(isVisible() ? this : parentWidget(), kTitle);
    return !path.isEmpty() && previewFile(path);
}

bool BookmarkImportDialog::previewFile(const QString& path)
{
    try {
        TextDecoding::Decoded decoding;
        // BookmarkFile::read fills decoding, which preview hands to the plan through setDecoding;
        // the store and places sources pass an empty one.
        const Bookmarks bookmarks = BookmarkFile::read(path, &decoding);
        preview(bookmarks, decoding);
        return true;
    } catch (const Failure& failure) {
        MessageBoxes::showError(failure.text());
        return false;
    }
}

bool BookmarkImportDialog::previewAnyFile(const QString& path)
{
    QFile file(path);
    // Compares the first 16 bytes with the SQLite header, terminating zero included. A file that
    // cannot be opened or is shorter than that goes to previewFile, which reports the error.
    const bool sqlite = file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
    file.close();
    if (!sqlite)
        return previewFile(path);
    try {
        preview(FirefoxPlaces::read(path), {});
        return true;
    } catch (const Failure& failure) {
        MessageBoxes::showError(failure.text());
        return false;
    }
}

void BookmarkImportDialog::storeChosen()
{
    const int row = m_storeList->currentRow();
    // currentRow is -1 when nothing is selected; that change, and any row outside m_stores, is
    // ignored.
    if (row < 0 || row >= m_stores.size())
        return;
    try {
        preview(m_stores.at(row).read(), {});
    } catch (const Failure& failure) {
        MessageBoxes::showError(failure.text());
    }
}

void BookmarkImportDialog::preview(const Bookmarks& bookmarks, const TextDecoding::Decoded& decoding)
{
    // The machine's list as it stands now, for the duplicate count.
    TADOQuery list(m_connection, QStringLiteral("ADOQuery1"), 30);
    list.setStatement({QStringLiteral("select * from UsersM where UserID=:UserID")});
    list.setParameter(QStringLiteral("UserID"), m_machineId);
    list.open();
    QSet<QString> listed;
    for (list.first(); !list.eof(); list.next())
        listed.insert(trimLow(list.fieldAsText(QStringLiteral("UserNetRuL"))));

    // The list's widths are the same on every server; SQL Server compares
    // addresses without regard to case (its catalogue's collation is _CI_).
    ImportPlan::Limits limits;
    limits.nameWidth = ColumnWidths::kUserNetName;
    limits.addressWidth = ColumnWidths::kUserNetRuL;
    limits.tradeWidth = ColumnWidths::kCalling;
    limits.listIgnoresCase = m_connection.settings().server == ServerKind::SqlServer;
    // Each preview replaces the previous plan, so importPlan writes the source shown last.
    m_plan = std::make_unique<ImportPlan>(bookmarks, listed, limits);
    m_plan->setDecoding(decoding);
    m_summary->setText(m_plan->summary());
    m_notes->setText(m_plan->notes());
    m_notes->setVisible(!m_plan->notes().isEmpty());
    m_entries->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_plan->entries().size());
    for (const ImportEntry& e : m_plan->entries()) {
        auto* item = new QTreeWidgetItem(QStringList{e.name, e.address, e.trade, m_plan->actionText(e)});
        // A name shortened to fit its column keeps its full text as the first column's tooltip.
        if (e.shortened)
            item->setToolTip(0, e.fullName);
        items << item;
    }
    m_entries->addTopLevelItems(items);
    m_importButton->setEnabled(m_plan->toImport() > 0);
}

int BookmarkImportDialog::importPlan()
{
    QList<ImportEntry> chosen;
    // Only entries whose fate is Import are written; the other entries appear in the preview only.
    for (const ImportEntry& e : m_plan->entries())
        if (e.fate == ImportEntry::Fate::Import)
            chosen << e;

    TADOQuery listQuery(m_connection, QStringLiteral("ADOQuery2"), 30);
    TADOQuery catalogueQuery(m_connection, QStringLiteral("ADOQuery3"), 30);
    SiteAddition addition(listQuery, catalogueQuery, m_machineId);

    std::unique_ptr<QProgressDialog> progress;
    // Progress is shown only above kProgressFrom entries. With a minimum duration of zero it
    // appears at once, and with auto close and auto reset off it stays until it is reset below.
    if (chosen.size() > kProgressFrom) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("正在导入收藏夹…"), QStringLiteral("取消"), 0,
                                                     int(chosen.size()), parentWidget());
        progress->setObjectName(QStringLiteral("importProgress"));
        progress->setWindowTitle(kTitle);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setValue(0);
    }

    int written = 0;
    QStringList alreadyThere;
    int index = 0;
    QString failure;
    bool cancelled = false;
    // A chunk at a time: through a catalogue service each chunk is two round
    // trips; the progress and the cancel button follow the chunks.
    bool failedAfterRow = false;
    // Without a catalogue service each chunk holds one site, so cancel and progress are checked
    // between every site. With a service, kSitesPerChunk sites share each chunk's round trips.
    const int perChunk = m_connection.settings().viaService() ? kSitesPerChunk : 1;
    while (index < chosen.size()) {
        if (progress && progress->wasCanceled()) {
            cancelled = true;
            break;
        }
        QList<SiteAddition::Site> chunk;
        // Each chunk starts at index and takes up to perChunk of the sites left. With perChunk at
        // 10 and 25 sites left, the chunks hold 10, 10 and 5.
        for (int i = index; i < chosen.size() && chunk.size() < perChunk; ++i)
            chunk << SiteAddition::Site{chosen.at(i).name, chosen.at(i).address, chosen.at(i).trade};
        const SiteAddition::Outcomes done = addition.addAll(chunk, QStringLiteral("不推荐"));
        for (const SiteAddition::Outcome outcome : done.outcomes) {
            if (outcome == SiteAddition::Outcome::Added || outcome == SiteAddition::Outcome::AddedFromCatalogue)
                ++written;
            else
                alreadyThere << chosen.at(index).name; // listed since the preview (another window, another run)
            ++index;
        }
        if (done.failure) {
            failure = done.failure->text();
            failedAfterRow = done.failedAfterRow;
            // The error message below names chosen.at(index) as the failing site. When
            // failedAfterRow is set, that site's row was written but not counted in the catalogue,
            // so it is counted as written here.
            if (failedAfterRow)
                ++written;
            break;
        }
        if (progress)
            progress->setValue(index);
    }
    // The progress dialog is closed before any message box appears.
    progress.reset();

    if (!failure.isEmpty()) {
        const ImportEntry& e = chosen.at(index);
        const QString countMissing = failedAfterRow
                                         ? QStringLiteral("“%1”已写入，但网址库没有为它计数。").arg(e.name)
                                         : QString();
        // Example: 10 chosen, failing at the 4th (index 3) after its row was written. The message
        // reports position 4, 4 written and 10 − 3 − 1 = 6 not imported; had the row not been
        // written, it would be 3 written and 7 not imported.
        MessageBoxes::showError(QStringLiteral("导入在第 %1 个收藏“%2”（%3）处失败：\n%4\n\n已写入 %5 个网址，其余 %6 个没有导入。%7"
                                               "恢复后再导入同一来源，只会添加还没有导入的网址。")
                                    .arg(index + 1)
                                    .arg(e.name, e.address, failure)
                                    .arg(written)
                                    .arg(chosen.size() - index - (failedAfterRow ? 1 : 0))
                                    .arg(countMissing));
    } else if (cancelled) {
        MessageBoxes::showMessage(QStringLiteral("导入已取消：已写入 %1 个网址，其余 %2 个没有导入。")
                                      .arg(written)
                                      .arg(chosen.size() - index));
    } else if (!alreadyThere.isEmpty()) {
        // At most five names are listed, joined with "、", with "…" added when there are more.
        MessageBoxes::showMessage(QStringLiteral("已写入 %1 个网址；%2 个在导入时已经在列表中，没有重复添加（%3）。")
                                      .arg(written)
                                      .arg(alreadyThere.size())
                                      .arg(QStringList(alreadyThere.mid(0, 5)).join(QStringLiteral("、"))
                                           + (alreadyThere.size() > 5 ? QStringLiteral("…") : QString())));
    }
    // The count is returned after a failure or a cancel as well; only the free functions below
    // return -1.
    return written;
}

int importBookmarks(QWidget* parent, TADOConnection& connection, const QString& machineId)
{
    BookmarkImportDialog dialog(connection, machineId, BrowserStores::find(QDir::homePath()), parent);
    // With no stores, the file chooser opens before the dialog. Cancelling it or a failed read
    // returns -1 without showing the dialog.
    if (!dialog.hasStores() && !dialog.chooseFile())
        return -1;
    // Closing the dialog without accepting it, or accepting it while no preview has built a plan,
    // also returns -1.
    if (dialog.exec() != QDialog::Accepted || !dialog.hasPlan())
        return -1;
    return dialog.importPlan();
}

int importBookmarkFile(QWidget* parent, TADOConnection& connection, const QString& machineId, const QString& path)
{
    BookmarkImportDialog dialog(connection, machineId, BrowserStores::find(QDir::homePath()), parent);
    // previewAnyFile checks for the SQLite header, so this path may be a Firefox places database
    // as well as a bookmark file; the browser stores are still listed in the dialog.
    if (!dialog.previewAnyFile(path))
        return -1;
    if (dialog.exec() != QDialog::Accepted || !dialog.hasPlan())
        return -1;
    return dialog.importPlan();
}
