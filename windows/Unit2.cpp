/*
 * Builds the main window around one catalogue connection shared by six queries: ADOQuery1 feeds
 * the site grid through DataSource1, and the others serve adding, counting visits, the start page
 * and the address tidy-up. The constructor lays out the window, wires the handlers and opens the
 * connection; the start page is filled on the first show. MachineID, read once in FormCreate, is
 * the key for every per-machine statement. Focus, key and double-click events reach the handlers
 * through eventFilter, while buttons and menu items are bound through DefaultErrorHandler.
 */
#include "Unit2.h"
#include "ui_Unit2.h"

#include "AccessibleNames.h"
#include "AddressForms.h"
#include "BookmarkExport.h"
#include "BookmarkImport.h"
#include "ShellLaunch.h"
#include "SiteAddition.h"
#include "SiteIconDelegate.h"
#include "SiteListControls.h"
#include "DefaultErrorHandler.h"
#include "GroupBoxContents.h"
#include "LinkDropTarget.h"
#include "Dialect.h"
#include "MachineIdentity.h"
#include "MakerDetails.h"
#include "MessageBoxes.h"
#include "ModalWindow.h"
#include "StartSequence.h"
#include "StatusPanels.h"
#include "TADOConnection.h"
#include "TADOQuery.h"
#include "TDataSource.h"
#include "TextColumn.h"
#include "OneLineLabels.h"
#include "Trim.h"
#include "TsuiURLLabel.h"
#include "UAboud.h"
#include "UserManual.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include <QDateTime>
#include <QKeyEvent>
#include <limits>

// Empty until FormCreate runs and cleared again when the window is destroyed; listReload, the
// visit counters, imports and exports all filter on it.
QString MachineID;

namespace {

// Supplies the Writetime stamps written by DBGrid1DblClick.
QDateTime now()
{
    return QDateTime::currentDateTime();
}

} // namespace

// ADOConnection1 is declared before the queries, so it exists when each query takes a reference to
// it; the queries are parented to the window, while the connection is owned through its
// unique_ptr.
TFMain::TFMain(const ConnectionSettings& catalogue, QWidget* parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<Ui::TFMain>()),
      ADOConnection1(std::make_unique<TADOConnection>(catalogue)),
      ADOQuery1(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery1"), 30, this)),
      ADOQuery2(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery2"), 30, this)),
      ADOQuery3(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery3"), 30, this)),
      ADOQuery4(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery4"), 30, this)),
      ADOQuery5(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery5"), 30, this)),
      ADOQuery6(new TADOQuery(*ADOConnection1, QStringLiteral("ADOQuery6"), 30, this))
{
    m_ui->setupUi(this);
    // Names the first separator of menu N1 "N2" so that addSiteIconsSwitch can later find it and
    // place the switch there.
    for (QAction* entry : m_ui->N1->actions()) {
        if (entry->isSeparator()) {
            entry->setObjectName(QStringLiteral("N2"));
            break;
        }
    }
    m_ui->centralwidget->setFixedSize(687, 435);
    m_ui->StatusBar1->setSizeGripEnabled(true);
    // The client area is 687 x 454: the controls' 435 and a status bar of 19,
    // whose panels never widen the window.
    m_ui->StatusBar1->setFixedHeight(19);
    m_ui->StatusBar1->setMinimumWidth(1);
    // Shrinks the window to the fixed central widget plus the 19-pixel status bar.
    resize(minimumSizeHint());
    placeLinksBelowTitles();
    // The explanatory lines, placed a pixel apart, read as one column clear
    // of the grid's frame.
    startTextAt({m_ui->Label4, m_ui->Label5, m_ui->Label6, m_ui->Label8, m_ui->Label9, m_ui->Label10, m_ui->Label11,
                 m_ui->Label12, m_ui->Label13, m_ui->Label14, m_ui->Label15, m_ui->Label16},
                256);
    fitOneLineLabels(this);
    // Three panels, indexed 0 to 2, which FormShow's userCount fills.
    m_statusPanels = std::make_unique<StatusPanels>(m_ui->StatusBar1, QList<int>{180, 300, 180});

    // Column 0 shows UserNetName and column 1 shows UserNetRuL, an order the icon delegate below
    // relies on.
    DataSource1 = new TDataSource(*ADOQuery1,
                                  {{QStringLiteral("UserNetName"), QStringLiteral("网站名称"), 87},
                                   {QStringLiteral("UserNetRuL"), QStringLiteral("网址"), 120}},
                                  this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    // The list controls get callbacks rather than the methods themselves, so their reloads and
    // opens go through listReload and DBGrid1DblClick.
    m_siteList = std::make_unique<SiteListControls>(SiteListControls::Parts{
        this, m_ui->DBGrid1, DataSource1, ADOQuery1, ADOConnection1.get(), m_statusPanels.get(), m_ui->N1,
        &MachineID, [this] { listReload(); }, [this] { DBGrid1DblClick(); }});

    // Every link first gets the site placeholder, then links 8 to 12 (the advert panel) are
    // overwritten; any row FormShow does not fill keeps its placeholder.
    for (TsuiURLLabel* link : links(1, 21)) {
        link->setText(MakerDetails::kSitePlaceholderCaption);
        link->setURL(MakerDetails::kSitePlaceholderAddress);
    }
    for (TsuiURLLabel* link : links(8, 12)) {
        link->setText(MakerDetails::kAdvertPlaceholderCaption);
        link->setURL(MakerDetails::kAdvertPlaceholderAddress);
    }

    // The entry fields set no length limit of their own.
    for (QLineEdit* edit : {m_ui->Edit1, m_ui->Edit2, m_ui->Edit3})
        edit->setMaxLength(std::numeric_limits<int>::max());

    // These filters route focus, key and double-click events to eventFilter, which dispatches them
    // to the Edit and DBGrid1 handlers.
    m_ui->Edit2->installEventFilter(this);
    m_ui->Edit3->installEventFilter(this);
    m_ui->DBGrid1->viewport()->installEventFilter(this);
    DefaultErrorHandler::bind(m_ui->Button1, &QPushButton::clicked, this, &TFMain::Button1Click);
    DefaultErrorHandler::bind(m_ui->N3, &QAction::triggered, this, &TFMain::N3Click);
    DefaultErrorHandler::bind(m_ui->N6, &QAction::triggered, this, &TFMain::N6Click);
    DefaultErrorHandler::bind(m_ui->N7, &QAction::triggered, this, &TFMain::N7Click);
    DefaultErrorHandler::bind(m_ui->N20, &QAction::triggered, this, &TFMain::N20Click);
    DefaultErrorHandler::bind(m_ui->N21, &QAction::triggered, this, &TFMain::N21Click);

    AccessibleNames::nameMainWindow(this);

    // Each site's icon before its name; "显示网站图标" in 文件 turns them off.
    SiteIconDelegate::install(m_ui->DBGrid1, 0, [](const QModelIndex& index) {
        // The icon for a name in column 0 is chosen from the address in column 1 of the same row.
        return index.sibling(index.row(), 1).data().toString();
    });
    // If N1 had no separator, findChild returns null here.
    addSiteIconsSwitch(m_ui->N1, m_ui->N1->findChild<QAction*>(QStringLiteral("N2")));
    UserManual::addTo(m_ui->N8); // "使用说明" after the original "帮助"

    // A link dragged in from a browser fills the add form, ready for Enter in
    // 行业; a bookmark file dropped on the window opens the import with it.
    new LinkDropTarget(this, {[this](const QString& name, const QString& address) {
                                  m_ui->Edit1->setText(name);
                                  m_ui->Edit2->setText(address);
                                  m_ui->Edit3->setFocus();
                                  activateWindow(); // Enter goes to this window, not to the browser
                              },
                              [this](const QString& path) {
                                  DefaultErrorHandler::run([this, &path] {
                                      // A negative count means nothing was imported, so the list
                                      // and the status text stay as they were.
                                      const int added = importBookmarkFile(this, *ADOConnection1, MachineID, path);
                                      if (added < 0)
                                          return;
                                      listReload();
                                      m_siteList->tellDone(QStringLiteral("已从收藏夹导入 %1 个网址").arg(added));
                                  });
                              }});

    // The dialect is installed before the connection is opened.
    installDialect(*ADOConnection1);
    DefaultErrorHandler::run([this] { ADOConnection1->open(); });
    // FormCreate runs after the open attempt, so MachineID is read once the connection has been
    // tried.
    DefaultErrorHandler::run([this] { FormCreate(); });
    m_ui->Edit1->setFocus();
}

// Clears the process-wide identifier along with the window.
TFMain::~TFMain()
{
    MachineID.clear();
}

// Links 1 to 7 sit in GroupBox2, 8 to 12 in GroupBox3 and 13 to 21 in GroupBox4, each group spaced
// 3 pixels from its title.
void TFMain::placeLinksBelowTitles()
{
    // Each panel's first link as clear of the title as the links are of
    // each other.
    const struct { QGroupBox* box; int first; int last; } panels[] = {
        {m_ui->GroupBox2, 1, 7}, {m_ui->GroupBox3, 8, 12}, {m_ui->GroupBox4, 13, 21}};
    for (const auto& panel : panels) {
        QList<QWidget*> controls;
        for (TsuiURLLabel* link : links(panel.first, panel.last))
            controls << link;
        placeBelowTitle(panel.box, controls, 3);
    }
}

// The bounds are 1-based and inclusive: links(8, 12) takes mid(7, 5), giving suiURLLabel8 to
// suiURLLabel12. QList::mid clamps a range that runs past 21.
QList<TsuiURLLabel*> TFMain::links(int first, int last) const
{
    const QList<TsuiURLLabel*> all{
        m_ui->suiURLLabel1,  m_ui->suiURLLabel2,  m_ui->suiURLLabel3,  m_ui->suiURLLabel4,  m_ui->suiURLLabel5,
        m_ui->suiURLLabel6,  m_ui->suiURLLabel7,  m_ui->suiURLLabel8,  m_ui->suiURLLabel9,  m_ui->suiURLLabel10,
        m_ui->suiURLLabel11, m_ui->suiURLLabel12, m_ui->suiURLLabel13, m_ui->suiURLLabel14, m_ui->suiURLLabel15,
        m_ui->suiURLLabel16, m_ui->suiURLLabel17, m_ui->suiURLLabel18, m_ui->suiURLLabel19, m_ui->suiURLLabel20,
        m_ui->suiURLLabel21};
    return all.mid(first - 1, last - first + 1);
}

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as a restore from minimised, skip both the centring and the database start
    // sequence.
    if (m_shown)
        return;
    m_shown = true;
    centreOnScreen(this);
    DefaultErrorHandler::run([this] { FormShow(); });
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == m_ui->Edit2)
        DefaultErrorHandler::run([this] { Edit2Enter(); });
    else if (event->type() == QEvent::FocusIn && watched == m_ui->Edit3)
        DefaultErrorHandler::run([this] { Edit3Enter(); });
    else if (event->type() == QEvent::KeyPress && (watched == m_ui->Edit2 || watched == m_ui->Edit3)) {
        // One key event can carry several characters, and each one is passed on separately; Return
        // arrives as character 13.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        for (const QChar key : typed) {
            if (watched == m_ui->Edit2)
                DefaultErrorHandler::run([this, key] { Edit2KeyPress(key); });
            else
                DefaultErrorHandler::run([this, key] { Edit3KeyPress(key); });
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == m_ui->DBGrid1->viewport())
        DefaultErrorHandler::run([this] { DBGrid1DblClick(); });
    return QMainWindow::eventFilter(watched, event); // the key goes on to the field unchanged
}

// ---- start-up ------------------------------------------------------------

void TFMain::FormCreate()
{
    MachineID = ReadMachineID();
}

// StartSequence::run reports each panel row and the user count through the two callbacks; panelRow
// maps the panel to its links.
void TFMain::FormShow()
{
    const QList<TsuiURLLabel*> recommended = links(1, 7);
    const QList<TsuiURLLabel*> ranking = links(13, 21);
    const QList<TsuiURLLabel*> adverts = links(8, 12);
    StartSequence::Receiver show;
    show.panelRow = [&](StartSequence::Panel panel, int row, const QString& caption, const QString& address) {
        const QList<TsuiURLLabel*>& panelLinks = panel == StartSequence::Panel::Recommended ? recommended
                                                 : panel == StartSequence::Panel::Ranking   ? ranking
                                                                                            : adverts;
        // The recommended panel has 7 links, ranking 9 and adverts 5; a row past that, such as row
        // 7 of Recommended, is dropped.
        if (row < panelLinks.size()) {
            panelLinks.at(row)->setText(caption);
            panelLinks.at(row)->setURL(address);
        }
    };
    // Fills the three status panels; users = 42 shows "您是使用本软件的第42人".
    show.userCount = [this](qlonglong users) {
        m_statusPanels->setText(0, QStringLiteral("   欢迎您使用本软件！"));
        m_statusPanels->setText(1, QStringLiteral("   您是使用本软件的第") + QString::number(users) + QStringLiteral("人"));
        m_statusPanels->setText(2, QStringLiteral("   客户QQ：") + MakerDetails::kSupportQQ);
    };
    StartSequence::run({*ADOQuery1, *ADOQuery4, *ADOQuery5, *ADOQuery6}, MachineID, show);
}

// ---- the machine's site list ------------------------------------------------

void TFMain::listReload()
{
    // Re-opening ADOQuery1 refreshes the grid through DataSource1, showing only this machine's
    // rows of UsersM.
    ADOQuery1->setStatement({QStringLiteral("select * from UsersM where UserID=:UserID")});
    ADOQuery1->setParameter(QStringLiteral("UserID"), MachineID);
    ADOQuery1->open();
}

// ---- adding a site ------------------------------------------------------------

void TFMain::Edit2Enter()
{
    // Entering the address field with a blank name sends focus back, so the name is filled first.
    if (trimLow(m_ui->Edit1->text()).isEmpty())
        m_ui->Edit1->setFocus();
}

// Focus goes back to the first blank field, name before address.
void TFMain::Edit3Enter()
{
    if (trimLow(m_ui->Edit1->text()).isEmpty())
        m_ui->Edit1->setFocus();
    else if (trimLow(m_ui->Edit2->text()).isEmpty())
        m_ui->Edit2->setFocus();
}

void TFMain::Edit2KeyPress(QChar key)
{
    // Enter moves on to Edit3 only when the address is not blank; otherwise focus stays put.
    if (key == QChar(13) && !trimLow(m_ui->Edit2->text()).isEmpty())
        m_ui->Edit3->setFocus();
}

void TFMain::Edit3KeyPress(QChar key)
{
    // Only Enter submits; every other key just goes on to the field.
    if (key != QChar(13))
        return;
    const QString remark = m_ui->CheckBox1->isChecked() ? QStringLiteral("允许推荐") : QStringLiteral("不推荐");
    SiteAddition addition(*ADOQuery2, *ADOQuery3, MachineID);
    const SiteAddition::Outcome outcome =
        addition.add({m_ui->Edit1->text(), m_ui->Edit2->text(), m_ui->Edit3->text()}, remark);
    // On NoAddress or AlreadyListed the three fields keep their text so it can be corrected; any
    // other outcome reloads the list and clears the form.
    if (outcome == SiteAddition::Outcome::NoAddress || outcome == SiteAddition::Outcome::AlreadyListed)
        return;

    listReload();

    m_ui->Edit1->setText(QString());
    m_ui->Edit2->setText(QString());
    m_ui->Edit3->setText(QString());
    m_ui->Edit1->setFocus();
}

// ---- opening a site ---------------------------------------------------------------

void TFMain::DBGrid1DblClick()
{
    // With no current row there is nothing to open or count.
    if (ADOQuery1->isEmpty())
        return;
    const QString stored = trimLow(ADOQuery1->fieldAsText(QStringLiteral("UserNetRuL")));
    const QString launchForm = MakeLaunchForm(stored);
    // Both counters below are updated even if no browser opened.
    OpenInBrowser(launchForm); // the visit counts whether or not a browser opened
    const QString alternate = MakeAlternateForm(launchForm);

    // Adds 1 to this machine's UseCount for the row whose address matches the trimmed launch form.
    ADOQuery2->setStatement({QStringLiteral("update UsersM set UseCount=UseCount+:UseCount,Writetime=:Writetime where UserID=:UserID and UserNetRuL=:UserNetRuL")});
    ADOQuery2->setParameter(QStringLiteral("UseCount"), 1);
    ADOQuery2->setParameter(QStringLiteral("UserID"), MachineID);
    ADOQuery2->setParameter(QStringLiteral("UserNetRuL"), trimLow(launchForm));
    ADOQuery2->setParameter(QStringLiteral("Writetime"), now());
    ADOQuery2->execute();

    // The shared Net row gets one more visit if its address matches either the launch form or its
    // alternate form.
    ADOQuery2->setStatement({QStringLiteral("update Net set SumCount=SumCount+:SumCount,WriteTime=:WriteTime where NetAddress=:NetAddress or NetAddress=:NetAddress1")});
    ADOQuery2->setParameter(QStringLiteral("SumCount"), 1);
    ADOQuery2->setParameter(QStringLiteral("Writetime"), now());
    ADOQuery2->setParameter(QStringLiteral("Netaddress"), trimLow(launchForm));
    ADOQuery2->setParameter(QStringLiteral("Netaddress1"), trimLow(alternate));
    ADOQuery2->execute();
}

// ---- the address tidy-up ------------------------------------------------------------

void TFMain::Button1Click()
{
    // Walks every Net row from the highest NetID down, updating through ADOQuery5 so the ADOQuery6
    // cursor is not disturbed.
    ADOQuery6->setStatement({QStringLiteral("select * from net order by NetID Desc")});
    ADOQuery6->open();
    ADOQuery6->first();
    while (!ADOQuery6->eof()) {
        const qlonglong netId = ADOQuery6->fieldAsInteger(QStringLiteral("NetID"));
        const QString address = trimLow(ADOQuery6->fieldAsText(QStringLiteral("NetAddress")));
        // Strips only one trailing slash per pass: "a.com/" becomes "a.com", while "a.com//"
        // becomes "a.com/".
        if (address.endsWith(QLatin1Char('/'))) {
            const QString shortened = address.chopped(1);
            ADOQuery5->setStatement({QStringLiteral("Update net set NetAddress=:NetAddress where NetID=:NetID")});
            ADOQuery5->setParameter(QStringLiteral("NetAddress"), trimLow(shortened));
            ADOQuery5->setParameter(QStringLiteral("NetID"), netId);
            ADOQuery5->execute();
        }
        ADOQuery6->next();
    }
    // Shown after the loop however many rows were changed, including none.
    MessageBoxes::showMessage(QStringLiteral("修改成功!"));
}

// ---- menus ----------------------------------------------------------------------------

void TFMain::N3Click()
{
    close();
}

// FKorvath points at the window only while it is shown modally; the window is destroyed when the
// unique_ptr leaves scope.
void TFMain::N7Click()
{
    auto window = std::make_unique<TFKorvath>(*ADOConnection1);
    FKorvath = window.get();
    showModal(FKorvath);
    FKorvath = nullptr;
}

// Same pattern as N7Click: FAboud is non-null only during the modal run.
void TFMain::N6Click()
{
    auto window = std::make_unique<TFAboud>(*ADOConnection1);
    FAboud = window.get();
    showModal(FAboud);
    FAboud = nullptr;
}

void TFMain::N20Click()
{
    // A negative count means the import did not happen, so the list is not reloaded.
    const int added = importBookmarks(this, *ADOConnection1, MachineID);
    if (added < 0)
        return;
    listReload();
    m_siteList->tellDone(QStringLiteral("已从收藏夹导入 %1 个网址").arg(added));
}

void TFMain::N21Click()
{
    // The rows go out in the order the grid currently shows them.
    exportBookmarks(this, *ADOConnection1, MachineID, ADOQuery1, m_siteList->listRowsInShownOrder());
}
