/*
 * Lists the filegroups or files of one database with their sizes and usage, and runs commands on
 * the selected rows. The free functions only format numbers and build statement text; the window
 * puts the two together. Reload is the centre: it lays out the visible columns, runs the page's
 * query and turns each record into a row, and the commands that change the server call it again
 * afterwards. One list control serves both tabs and is moved between them, with m_page telling
 * whose rows it holds. A row keeps its full set of cells in Data, indexed by column tag, so
 * commands and drawing work whichever columns are hidden.
 */
#include "admin/fstorage.h"

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

// --- Sizes -------------------------------------------------------------------------

const QList<TStorageUnit> &StorageUnits()
{
    // The order matters: the size box is filled from this list and CurrentUnit uses the box's
    // index to look up the unit again, falling back to index 2, MB. Divisors are powers of 1024,
    // and plain bytes take no decimals because a size in bytes is whole.
    static const QList<TStorageUnit> units{
        {QStringLiteral("TB"), 1099511627776.0, 1},
        {QStringLiteral("GB"), 1073741824.0, 1},
        {QStringLiteral("MB"), 1048576.0, 1},
        {QStringLiteral("KB"), 1024.0, 1},
        {QStringLiteral("B"), 1.0, 0},
    };
    return units;
}

// Writes the number with thousands separators, right-aligned to at least 9 characters; longer
// results are not cut. With one decimal, 1536 becomes "1,536.0", which is 7 characters and so gets
// two leading spaces, while 1234567.8 becomes "1,234,567.8" at 11 characters without padding.
QString FormatStorageNumber(double value, int decimals)
{
    // A file list formats four numbers per row: digits into a buffer and
    // the grouped text built once, without intermediate strings.
    char digits[400];
    // The digits are made from the absolute value so that the grouping below counts digits only;
    // the sign is decided separately. The largest double has 309 whole digits, which leaves room
    // in the buffer for the one decimal the units ask for.
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, decimals);
    // Reached when the digits do not fit the buffer, as with a very large number of decimals. The
    // text is then still padded to 9 but has no separators.
    if (error != std::errc())
        return QString::number(value, 'f', decimals).rightJustified(9, QLatin1Char(' '));
    // With zero decimals there is no point to find, so point equals end: the whole part is then
    // the complete digit string and the copy of the fraction at the bottom does nothing.
    const char *point = std::find(digits, end, '.');
    const qsizetype whole = point - digits;
    // A value that rounds to zero shows no sign.
    const bool negative = value < 0 && std::any_of(digits, end, [](char c) { return c >= '1' && c <= '9'; });
    // The exact length is worked out first because the text is allocated once and filled in place.
    // For 1234567.8 it is 0 for the sign, 7 digits, (7 - 1) / 3 = 2 commas and 2 for ".8", so 11.
    // This sum must agree with the writes below, or they run past the text or leave a gap.
    const qsizetype length = (negative ? 1 : 0) + whole + (whole - 1) / 3 + (end - point);
    QString text(std::max<qsizetype>(length, 9), QLatin1Char(' '));
    // Writing starts after the padding, which makes the number end at the last character.
    QChar *out = text.data() + (text.size() - length);
    if (negative)
        *out++ = QLatin1Char('-');
    for (qsizetype i = 0; i < whole; ++i) {
        // A comma goes before a digit when the number of digits still to come is a multiple of
        // three. With 7 whole digits that is at i = 1 (6 left) and i = 4 (3 left); the test on i
        // keeps a 6-digit number from starting with a comma.
        if (i > 0 && (whole - i) % 3 == 0)
            *out++ = QLatin1Char(',');
        *out++ = QLatin1Char(digits[i]);
    }
    for (const char *c = point; c < end; ++c)
        *out++ = QLatin1Char(*c);
    return text;
}

// The result is more than display text: it is stored as the row's usage cell, and DrawSubItem
// parses it back to size the bar. It therefore stays a plain fraction such as 0.25, without a
// percent sign or grouping.
QString FormatUsageFraction(double fraction)
{
    // As QString::number(fraction, 'g', 15) writes it, without its slow
    // path for the shortest digits (a row's every reload).
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, fraction, std::chars_format::general, 15);
    if (error != std::errc())
        return QString::number(fraction, 'g', 15);
    return QString::fromLatin1(digits, end - digits);
}

// Adds up how far a filegroup can grow, in pages, from pairs of limit and current size. One file
// with a negative limit makes the whole group unlimited, returned as -1. A limit below the current
// size, such as the 0 of a file that may not grow, counts as the size: (1000, 200) and (0, 500)
// give 1000 + 500 = 1500. An empty list gives 0.
qint64 FileGroupMaxPages(const QList<QPair<qint64, qint64>> &maxAndSize)
{
    qint64 total = 0;
    for (const auto &[max, size] : maxAndSize) {
        if (max < 0)
            return -1;
        total += std::max(max, size);
    }
    return total;
}

// --- Statements --------------------------------------------------------------------

QString StorageFileGroupSQL()
{
    // AddFileGroupRow reads these columns by position, so a change of order here must be made
    // there too. The left outer join keeps filegroups that have no file yet, with a count of 0.
    // The system tables and functions used here answer for the current database, which is why
    // Reload puts the Use text in front.
    return QStringLiteral(
        "select min(b.fileid)                                                        ,a.groupid                      "
        "                                     ,sum(b.size)                                                         "
        ",sum(fileproperty(b.name, 'SpaceUsed'))                            ,filegroup_name(a.groupid)             "
        "                              ,filegroupproperty(filegroup_name(a.groupid), 'IsDefault')         "
        ",filegroupproperty(filegroup_name(a.groupid), 'IsReadOnly')        ,count(b.groupid)                      "
        "                       from sysfilegroups a                                                 left outer "
        "join sysfiles b                                           on a.groupid = b.groupid                        "
        "                     group by a.groupid                                                   order by "
        "a.groupid                                                   ");
}

// Both variants put the same facts in columns 0 to 7, which AddFileRow reads by position. They
// differ after that: the newer one has an extra growth column before the file id, so the id is at
// index 9 there and at 8 in the older one, and is looked up by name instead.
QString StorageFileSQL(int DBVer)
{
    // master_files covers the databases of the whole server, hence the :DB parameter, which the
    // older statement lacks. The parameter does not replace the switch of database, because
    // filegroup_name and fileproperty still look in the current one.
    if (DBVer >= 9)
        return QStringLiteral("select name                                      ,physical_name                     "
                              "       ,filegroup_name(data_space_id)            ,size                              "
                              "       ,max_size                                 ,fileproperty(name, 'SpaceUsed')   "
                              "     ,state_desc                               ,fileproperty(name, 'IsLogFile')     "
                              "   ,is_percent_growth                 ,file_id from master.sys.master_files      "
                              "where database_id = db_id(:DB)             and is_name_reserved = 'False'order by "
                              "type asc, data_space_id asc");
    return QStringLiteral(
        "select name                                      ,filename                              "
        "   ,filegroup_name(groupid)                  ,size                                     "
        ",maxsize                                  ,fileproperty(name, 'SpaceUsed')        "
        ",'ONLINE'                               ,fileproperty(name, 'IsLogFile') ,fileid from sysfiles  "
        "                           order by groupid");
}

QString StorageFileGroupMaxSQL()
{
    // Every file of the group, with its size: the limit is the group's, not
    // its first file's.
    return QStringLiteral("select filegroup_name(groupid), maxsize, size from sysfiles where groupid = :ID");
}

namespace {

// Common start of the alter statements. The name goes through BracketCatalogName because it stands
// here as an identifier, not as a string literal.
QString alterDatabase(const QString &database)
{
    return QStringLiteral("alter database ") + BracketCatalogName(database);
}

} // namespace

QString StorageDefaultSQL(const QString &use, const QString &database, const QString &fileGroup)
{
    return use + alterDatabase(database) + QStringLiteral(" modify filegroup ") + BracketCatalogName(fileGroup)
           + QStringLiteral(" default");
}

// The readOnly argument is the state to set, not the present one. From version 9 the keywords are
// written with an underscore, and before that as one word.
QString StorageReadOnlySQL(const QString &use, const QString &database, const QString &fileGroup, bool readOnly,
                           int DBVer)
{
    QString state;
    if (readOnly)
        state = DBVer >= 9 ? QStringLiteral(" read_only") : QStringLiteral(" readonly");
    else
        state = DBVer >= 9 ? QStringLiteral(" read_write") : QStringLiteral(" readwrite");
    return use + alterDatabase(database) + QStringLiteral(" modify filegroup ") + BracketCatalogName(fileGroup) + state;
}

// A restore without a FROM clause reads no backup; it only recovers the named file. The names are
// quoted string literals here, unlike the bracketed identifiers of the alter statements. The
// leading text has to switch to master, since the server refuses a restore of a database that the
// session itself is using.
QString StorageOnlineSQL(const QString &useMaster, const QString &database, const QString &file,
                         const QString &fileGroup)
{
    return useMaster + QStringLiteral("restore database ") + BracketCatalogName(database) + QStringLiteral(" file = ")
           + AddNationalPrefix(QuoteSQLStr(file)) + QStringLiteral(", filegroup = ")
           + AddNationalPrefix(QuoteSQLStr(fileGroup)) + QStringLiteral(" with recovery");
}

QString StorageOfflineSQL(const QString &useMaster, const QString &database, const QString &file)
{
    return useMaster + alterDatabase(database) + QStringLiteral(" modify file (name = ") + BracketCatalogName(file)
           + QStringLiteral(", OFFLINE)");
}

QString StorageOfflineQuestion(const QStringList &files)
{
    return TargetQuestion(QStringLiteral("次のファイルをオフラインにしますか？"), files,
                          QStringLiteral("オフラインにしたファイルは復元 (RESTORE) によってしか元に戻せません。"
                                         "そのファイルグループのオブジェクトは読み取れなくなります。"));
}

// No target size is given, so the server shrinks towards the size the file was created with. The
// file name is resolved in the current database, which makes the leading switch of database
// necessary.
QString StorageShrinkSQL(const QString &use, const QString &file)
{
    return use + QStringLiteral("dbcc shrinkfile (") + AddNationalPrefix(QuoteSQLStr(file))
           + QStringLiteral(") with no_infomsgs");
}

// Lists the logical names that StorageRemoveFileSQL expects. Both sysfiles and filegroup_id refer
// to the current database, so without the leading switch the names could come from another one.
QString StorageFilesOfGroupSQL(const QString &use, const QString &fileGroup)
{
    return use + QStringLiteral("select name from sysfiles where groupid = filegroup_id(")
           + AddNationalPrefix(QuoteSQLStr(fileGroup)) + QLatin1Char(')');
}

// The server removes a file only when it is empty, so a file that still holds data ends in an
// error that the caller has to report.
QString StorageRemoveFileSQL(const QString &database, const QString &file)
{
    return alterDatabase(database) + QStringLiteral(" remove file ") + BracketCatalogName(file);
}

// The server refuses this while the filegroup still contains files, so these have to be removed
// beforehand.
QString StorageRemoveFileGroupSQL(const QString &database, const QString &fileGroup)
{
    return alterDatabase(database) + QStringLiteral(" remove filegroup ") + BracketCatalogName(fileGroup);
}

// --- The window ----------------------------------------------------------------------

namespace {

const QString kTitle = QStringLiteral("ファイルグループ情報");
const QString kReadOnlyCaption = QStringLiteral("読取専用に設定");
const QString kReadWriteCaption = QStringLiteral("読取/書込可能に設定");
// These two numbers are more than icon indexes: they are also passed as the object type to the
// editor window and as the kind to OutputScript. Changing one for its picture would change what is
// opened and scripted.
constexpr int kFileGroupImage = 69;
constexpr int kFileImage = 71;
// The server counts file sizes and limits in pages of 8 KB; the rows are converted to bytes with
// this before a unit is applied.
constexpr qint64 kPageBytes = 8192;

// A column's index in this list is its tag. The same number selects the cell in AddFileGroupRow,
// the usage column in fractionTag and the registry value that stores the width, so inserting a
// column in the middle shifts all of these and misreads saved layouts.
QList<TStorageColumn> defaultFileGroupColumns()
{
    return {
        {QStringLiteral("ファイルグループ名"), 110, Qt::AlignLeft, true},
        {QStringLiteral("サイズ"), 90, Qt::AlignRight, true},
        {QStringLiteral("最大値"), 90, Qt::AlignRight, true},
        {QStringLiteral("使用済"), 90, Qt::AlignRight, true},
        {QStringLiteral("使用率"), 200, Qt::AlignRight, true},
        {QStringLiteral("未使用"), 90, Qt::AlignRight, true},
        {QStringLiteral("既定値"), 90, Qt::AlignHCenter, true},
        {QStringLiteral("読取専用"), 90, Qt::AlignHCenter, true},
        {QStringLiteral("ファイル数"), 90, Qt::AlignRight, true},
    };
}

// The same rule holds here: the index is the tag used by AddFileRow, by fractionTag and by the
// FILE values of the registry.
QList<TStorageColumn> defaultFileColumns()
{
    return {
        {QStringLiteral("論理名"), 110, Qt::AlignLeft, true},
        {QStringLiteral("ファイル名"), 200, Qt::AlignLeft, true},
        {QStringLiteral("種類"), 110, Qt::AlignLeft, true},
        {QStringLiteral("ファイルグループ名"), 110, Qt::AlignLeft, true},
        {QStringLiteral("サイズ"), 90, Qt::AlignRight, true},
        {QStringLiteral("最大値"), 90, Qt::AlignRight, true},
        {QStringLiteral("使用済"), 90, Qt::AlignRight, true},
        {QStringLiteral("使用率"), 200, Qt::AlignRight, true},
        {QStringLiteral("未使用"), 90, Qt::AlignRight, true},
        {QStringLiteral("状態"), 80, Qt::AlignLeft, true},
    };
}

} // namespace

// Returns the index of a cell kept behind the displayed ones, which marks the primary object with
// "1". It equals the number of columns, so 9 for filegroups and 10 for files, and moves along when
// a column is added. Since no column has this tag, the mark never shows in the list.
int TfrmStorage::PrimaryTag(int page)
{
    static const int fileGroupTag = int(defaultFileGroupColumns().size());
    static const int fileTag = int(defaultFileColumns().size());
    return page == kFilePage ? fileTag : fileGroupTag;
}

namespace {

// The tag of the usage column, which is drawn as a bar. It has to follow the column tables by
// hand: index 7 in the file table and 4 in the filegroup table.
int fractionTag(int page)
{
    return page == TfrmStorage::kFilePage ? 7 : 4;
}

} // namespace

// Opens the window and does the first read. It ends with Abort when there is no connection window,
// when the connection is to Azure, or when a window with the same caption is found for that owner.
// An empty database name means the connection's current database.
TfrmStorage *TfrmStorage::ShowWindow(TfrmObject *AOwner, const QString &database)
{
    if (!AOwner || AOwner->IsAzure)
        Abort();
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmStorage(AOwner);
    try {
        w->ShowMDIChild();
        if (database.trimmed().isEmpty()) {
            w->cmbConnectionChange();
        } else {
            // The list must be under the right tab, and m_page set, before Reload chooses its
            // columns and query. A name that is not in the list leaves nothing selected, which
            // Reload reports and ends with Abort.
            w->FillDatabases(database);
            w->MoveListTo(w->m_page);
            w->Reload();
        }
    } catch (const EAbort &) {
        // A missing database was reported; the window stays for another.
    } catch (...) {
        // Failures other than an abort close the half-filled window and go on to the caller, so no
        // window without usable content is left behind.
        w->Close();
        throw;
    }
    return w;
}

// Both column tables start with their full set of defaults because LoadWindowLayout assigns to
// existing entries and does not append. The boxes and tabs get their first values before their
// signals are connected at the end, so building the window triggers no read; ShowWindow does that.
TfrmStorage::TfrmStorage(TfrmObject *AOwner)
    : TfrmToolList(AOwner, QStringLiteral("STORAGE"))
    , FTBSCol(defaultFileGroupColumns())
    , FFILECol(defaultFileColumns())
{
    setObjectName(QStringLiteral("frmStorage"));
    setProperty("HelpContext", 40500);
    setWindowTitle(kTitle);
    resize(900, 400);
    QVBoxLayout *root = BuildFrame(QStringLiteral("ファイルグループ情報(&O)"));
    actNew->setToolTip(QStringLiteral("新しいオブジェクトを作成します。"));
    actOpen->setToolTip(QStringLiteral("選択中のオブジェクトを開きます。"));
    actScript->setToolTip(QStringLiteral("選択したオブジェクトのスクリプトを出力します。"));
    actDelete->setToolTip(QStringLiteral("選択中のオブジェクトを削除します。"));
    actOnline =
        AddAction("actOnline", QStringLiteral("オンラインに構成変更"), -1, QStringLiteral("オンラインに構成変更"));
    actOffline =
        AddAction("actOffline", QStringLiteral("オフラインに構成変更"), -1, QStringLiteral("オフラインに構成変更"));
    actDefault = AddAction("actDefault", QStringLiteral("既定ファイルグループに設定"), -1);
    actReadOnly = AddAction("actReadOnly", kReadOnlyCaption, -1);
    actShrink = AddAction("actShrink", QStringLiteral("最適サイズに縮小"), -1, QStringLiteral("最適サイズに縮小"));

    // Wraps each command the same way: the enabled states are computed afresh from the current
    // selection, and a disabled action does nothing. The handlers can therefore rely on the rules
    // in UpdateActions, for example that a row is selected when opening. RunSafely then surrounds
    // the call.
    const auto handler = [this](QAction *a, void (TfrmStorage::*run)()) {
        actObject->SetOnExecute(a, [this, a, run] {
            // Keys and double-clicks reach the handlers directly.
            UpdateActions();
            if (a->isEnabled())
                RunSafely([this, run] { (this->*run)(); });
        });
        actObject->SetOnUpdate(a, [this] { UpdateActions(); });
    };
    handler(actNew, &TfrmStorage::actNewExecute);
    handler(actOpen, &TfrmStorage::actOpenExecute);
    handler(actScript, &TfrmStorage::actScriptExecute);
    handler(actOnline, &TfrmStorage::actOnlineExecute);
    handler(actOffline, &TfrmStorage::actOfflineExecute);
    handler(actDefault, &TfrmStorage::actDefaultExecute);
    handler(actReadOnly, &TfrmStorage::actReadOnlyExecute);
    handler(actShrink, &TfrmStorage::actShrinkExecute);
    handler(actDelete, &TfrmStorage::actDeleteExecute);

    mnuTool->addAction(actNew);
    mnuTool->addAction(actOpen);
    mnuTool->addAction(actScript);
    QMenu *output = mnuTool->addMenu(actOutput->icon(), actOutput->text());
    output->addAction(actOutputToExcelFile);
    output->addAction(actOutputToClipboard);
    mnuTool->addAction(actOnline);
    mnuTool->addAction(actOffline);
    mnuTool->addAction(actDefault);
    mnuTool->addAction(actReadOnly);
    mnuTool->addAction(actShrink);
    mnuTool->addAction(actDelete);

    cmbSize = new QComboBox(this);
    cmbSize->setObjectName(QStringLiteral("cmbSize"));
    // Filled in the order of StorageUnits, since CurrentUnit finds the unit by the selected index
    // and not by its text.
    for (const TStorageUnit &unit : StorageUnits())
        cmbSize->addItem(unit.Name);
    cmbSize->setMaxVisibleItems(20);
    cmbSize->setCurrentText(QStringLiteral("MB"));
    AddPanelControl(QStringLiteral("サイズ"), cmbSize);
    cmbDatabase = new QComboBox(this);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setMinimumWidth(160);
    AddPanelControl(QStringLiteral("データベース"), cmbDatabase);

    pagStorage = new QTabWidget(this);
    pagStorage->setObjectName(QStringLiteral("pagStorage"));
    tabTBS = new QWidget(pagStorage);
    tabTBS->setObjectName(QStringLiteral("tabTBS"));
    tabFile = new QWidget(pagStorage);
    tabFile->setObjectName(QStringLiteral("tabFile"));
    for (QWidget *page : {tabTBS, tabFile}) {
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
    }
    const auto image = [](int index) {
        return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
    };
    pagStorage->addTab(tabTBS, image(kFileGroupImage), QStringLiteral("ファイルグループ"));
    pagStorage->addTab(tabFile, image(kFileImage), QStringLiteral("ファイル"));
    root->addWidget(pagStorage, 1);

    // The only list of the window. It starts on the filegroup tab, and MoveListTo hands it to the
    // other one when needed.
    lstObject = CreateList(tabTBS, "lstObject");
    tabTBS->layout()->addWidget(lstObject);
    lstObject->OnCustomDrawSubItem = [this](QPainter *painter, const QStyleOptionViewItem &option, int item, int column,
                                            bool &defaultDraw) {
        DrawSubItem(painter, option, item, column, defaultDraw);
    };
    qryObject = new TFDQuery(this);
    qryObject->setObjectName(QStringLiteral("qryObject"));

    InitForm();
    CreateTaskButton();
    SetIcon(kFileGroupImage);
    FillConnections(true);
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    connect(cmbDatabase, &QComboBox::activated, this, [this] { RunSafely([this] { Reload(); }); });
    // The two boxes above react to activated, which Qt sends only for a choice by the user, so
    // FillDatabases can set an index without a read. This one reacts to any change of index,
    // including one made by code. A new unit needs a full Reload because the cells hold finished
    // text, not numbers.
    connect(cmbSize, &QComboBox::currentIndexChanged, this, [this] { RunSafely([this] { Reload(); }); });
    connect(pagStorage, &QTabWidget::currentChanged, this, [this](int page) {
        RunSafely([this, page] {
            // The widths have to be taken first: KeepColumnWidths chooses the table by m_page,
            // which still names the page being left. After MoveListTo the old page's widths would
            // be written into the new page's table.
            KeepColumnWidths();
            MoveListTo(page);
            Reload();
        });
    });
}

QString TfrmStorage::ExcelListName() const
{
    return m_page == kFilePage ? QStringLiteral("FILE_LIST") : QStringLiteral("FILE_GROUP_LIST");
}

int TfrmStorage::Page() const
{
    return m_page;
}

// Changing the tab sends currentChanged, and that moves the list and reads it again. Setting the
// page that is already current sends nothing, so nothing is reloaded.
void TfrmStorage::SetPage(int page)
{
    pagStorage->setCurrentIndex(page);
}

// Empty when no entry is selected; Reload takes this as the sign to complain instead of running a
// statement.
QString TfrmStorage::Database() const
{
    return cmbDatabase->currentIndex() < 0 ? QString() : cmbDatabase->currentText();
}

QStringList TfrmStorage::SelectedNames() const
{
    QStringList names;
    for (int item : lstObject->SelectedItems())
        names << Cell(item, kTagName);
    return names;
}

// The tag is an index into the page's column table, or PrimaryTag, and not the position of a
// visible column. A tag beyond the stored cells gives an empty string.
QString TfrmStorage::Cell(int item, int tag) const
{
    return lstObject->Item(item).Data.toStringList().value(tag);
}

// Sets the enabled state of the commands from the selection, the page and the server version. The
// command handlers call it just before running, so these conditions guard the commands as well as
// the menu.
void TfrmStorage::UpdateActions()
{
    const int selected = lstObject->SelCount();
    const bool any = selected > 0;
    const bool files = m_page == kFilePage;
    // Without a connection the version counts as 0, which switches off the online and offline
    // commands that need 9 or later.
    const int version = Connection() ? Connection()->DBVer : 0;
    actNew->setEnabled(true);
    SetActionImage(actNew, files ? kFileImage : kFileGroupImage);
    for (QAction *a : {actOpen, actScript})
        a->setEnabled(any);
    // PRIMARY and the primary data file stay with their database, as the
    // filegroup editor keeps them.
    const int primaryTag = PrimaryTag(m_page);
    const QList<int> rows = lstObject->SelectedItems();
    // One primary row in the selection blocks deletion for the whole selection, not just for that
    // row.
    actDelete->setEnabled(any && std::none_of(rows.cbegin(), rows.cend(), [&](int item) {
                              return Cell(item, primaryTag) == QLatin1String("1");
                          }));
    actOnline->setEnabled(any && files && version >= 9);
    actOffline->setEnabled(any && files && version >= 9);
    actShrink->setEnabled(any && files);
    actDefault->setEnabled(selected == 1 && !files);
    actReadOnly->setEnabled(selected == 1 && !files);
    // The caption names the change the command would make, so a row marked "*" as read-only offers
    // the read/write text. With several rows selected the last caption stays, but the command is
    // disabled then.
    if (selected == 1 && !files) {
        const int item = lstObject->SelectedItems().constFirst();
        actReadOnly->setText(Cell(item, kTagFileGroupReadOnly) == QLatin1String("*") ? kReadWriteCaption
                                                                                     : kReadOnlyCaption);
    }
}

// Fills the box from the connection and selects the given name by exact match. A name that is not
// found gives index -1, so Database() becomes empty and the next Reload reports it.
void TfrmStorage::FillDatabases(const QString &select)
{
    QStringList databases;
    if (TfrmObject *c = Connection())
        c->GetDatabase(databases);
    const QSignalBlocker block(cmbDatabase);
    cmbDatabase->clear();
    cmbDatabase->addItems(databases);
    cmbDatabase->setCurrentIndex(cmbDatabase->findText(select.trimmed(), Qt::MatchExactly));
}

// Makes a page current and brings the list to it. A value other than the file page is taken as the
// filegroup page. It reads no data, so the caller has to call Reload afterwards.
void TfrmStorage::MoveListTo(int page)
{
    m_page = page == kFilePage ? kFilePage : kFileGroupPage;
    QWidget *target = m_page == kFilePage ? tabFile : tabTBS;
    if (lstObject->parentWidget() != target) {
        // Qt hides a widget when it gets a new parent, so the list has to be shown again
        // explicitly.
        lstObject->setParent(target);
        target->layout()->addWidget(lstObject);
        lstObject->show();
    }
    {
        // The tab's change signal leads back to this method and to Reload. Blocked here, a change
        // made by code does not start a second read.
        const QSignalBlocker block(pagStorage);
        pagStorage->setCurrentWidget(target);
    }
    UpdateActions();
}

void TfrmStorage::cmbConnectionChange()
{
    // When the switch does not take place, the database box, the page and the rows stay as they
    // were.
    if (!SwitchToChosenConnection())
        return;
    TfrmObject *c = Connection();
    FillDatabases(c->dmSQLServer->DataBase());
    MoveListTo(m_page);
    Reload();
}

// Reads the current page again from the server: columns first, then the query, then one row per
// record. It does nothing without a connection and ends with Abort without a database, so callers
// must not count on the code after it being reached.
void TfrmStorage::Reload()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    const QString database = Database();
    if (database.isEmpty()) {
        ShowAppMessage(QStringLiteral("データベースを指定してください。"), MB_ICONERROR);
        // After the message the box goes back to the connection's own database, so that the next
        // attempt has a valid choice. The rows from before stay in the list, since nothing has
        // been cleared yet.
        const QSignalBlocker block(cmbDatabase);
        cmbDatabase->setCurrentIndex(cmbDatabase->findText(c->dmSQLServer->DataBase().trimmed(), Qt::MatchExactly));
        cmbDatabase->setFocus();
        Abort();
    }
    TSQLWaitCursor wait;
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));

    // The old rows go before the columns change, because their texts were laid out for the former
    // set of visible columns.
    lstObject->ClearItems();
    m_tags.clear();
    QList<TzkColumnDef> columns;
    const QList<TStorageColumn> &table = Columns(m_page);
    for (int i = 0; i < table.size(); ++i) {
        if (!table.at(i).Visible)
            continue;
        columns.append({table.at(i).Name, table.at(i).Size, table.at(i).Align});
        // Entry n of m_tags is the table index of visible column n. If column 1 is hidden, the
        // entries are 0, 2, 3 and so on, and AddRow uses them to pick the cells to show.
        m_tags << i;
    }
    lstObject->SetColumns(columns);

    QString sql;
    QStringList params;
    if (m_page == kFileGroupPage) {
        sql = c->Use(database) + StorageFileGroupSQL();
    } else {
        sql = c->Use(database) + StorageFileSQL(c->DBVer);
        if (c->DBVer >= 9)
            params << database;
    }

    const TToolListLoad load(lstObject, qryObject);
    RunListRead(c->dmSQLServer->Connection, [&] {
        qryObject->Close();
        qryObject->SetConnection(c->dmSQLServer->Connection);
        qryObject->SetSQL(sql);
        // Both bounds are checked: the filegroup query and the older file query have no parameter,
        // and params is empty for them.
        for (int i = 0; i < params.size() && i < qryObject->Params().Count(); ++i)
            qryObject->Params().Items(i).SetAsWideString(params.at(i));
        qryObject->Open();
        TEscapePoll escape;
        for (; !qryObject->Eof(); qryObject->Next()) {
            // Leaving the loop keeps the rows read so far, so the list may be incomplete after
            // Escape.
            if (escape.Pressed())
                break;
            if (m_page == kFileGroupPage)
                AddFileGroupRow(database);
            else
                AddFileRow();
        }
    });
}

// Stores all cells in Data and copies the visible ones into the texts. The first visible column
// becomes the caption, whichever it is: with the name column hidden, that is the size. This is why
// commands take names from Data and not from the caption.
void TfrmStorage::AddRow(int image, const QStringList &cells)
{
    TzkListItem item;
    item.ImageIndex = image;
    item.Data = cells;
    item.SubItems.reserve(m_tags.size());
    for (int i = 0; i < m_tags.size(); ++i) {
        if (i == 0)
            item.Caption = cells.value(m_tags.at(i));
        else
            item.SubItems << cells.value(m_tags.at(i));
    }
    lstObject->AddItem(std::move(item));
}

namespace {

struct TUsage
{
    double Size;
    double Used;
    double Free;
    double Fraction;
};

// Turns page counts into bytes and a used fraction. With 1280 pages of which 320 are used, Size is
// 10485760, Free is 7864320 and Fraction is 1 - 0.75 = 0.25. A size of 0 gives the fraction 0
// instead of a division by zero.
TUsage usage(double sizePages, double usedPages)
{
    TUsage u;
    u.Size = sizePages * kPageBytes;
    u.Used = usedPages * kPageBytes;
    u.Free = u.Size - u.Used;
    u.Fraction = u.Size > 0 ? 1.0 - u.Free / u.Size : 0.0;
    return u;
}

} // namespace

const TStorageUnit &TfrmStorage::CurrentUnit() const
{
    const QList<TStorageUnit> &units = StorageUnits();
    const int index = cmbSize->currentIndex();
    // With no unit selected, MB at index 2 is used, so the fallback depends on the order in
    // StorageUnits.
    return index >= 0 && index < units.size() ? units.at(index) : units.at(2);
}

// Builds one filegroup row from the current record of qryObject. It sends a further query per
// filegroup for the limits, because the grouped statement delivers only sums.
void TfrmStorage::AddFileGroupRow(const QString &database)
{
    TfrmObject *c = Connection();
    const TStorageUnit &unit = CurrentUnit();
    const auto fmt = [&unit](double bytes) { return FormatStorageNumber(bytes / unit.Divisor, unit.Decimals); };
    const QString groupId = qryObject->Fields(1)->AsString();
    const TUsage u = usage(qryObject->Fields(2)->AsFloat(), qryObject->Fields(3)->AsFloat());
    const QString name = qryObject->Fields(4)->AsString();
    const QString isDefault = qryObject->Fields(5)->AsString();
    const QString isReadOnly = qryObject->Fields(6)->AsString();
    const QString fileCount = qryObject->Fields(7)->AsString();

    // The group's limit over all its files, on the connection's general query.
    QList<QPair<qint64, qint64>> limits;
    // qryObject is still in the middle of its result, so this read needs another query object.
    // Fields 1 and 2 are the limit and the size in pages, field 0 being the name.
    TFDQuery *q = c->OpenSQL(c->Use(database) + StorageFileGroupMaxSQL(), {groupId});
    for (; !q->Eof(); q->Next())
        limits << qMakePair(qint64(q->Fields(1)->AsFloat()), qint64(q->Fields(2)->AsFloat()));
    q->Close();
    const qint64 maxPages = FileGroupMaxPages(limits);

    const int primaryTag = PrimaryTag(kFileGroupPage);
    // One cell per column plus the hidden primary mark, all empty at first. The indexes below are
    // the tags of defaultFileGroupColumns, hidden columns included, so the commands find their
    // values whatever the layout.
    QStringList cells(primaryTag + 1);
    cells[0] = name;
    cells[1] = fmt(u.Size);
    // A limit is never shown smaller than the present size. If the files hold 12 MB and the limit
    // comes to 10 MB, the cell shows 12 MB.
    cells[2] = maxPages < 0 ? QStringLiteral("UNLIMITED") : fmt(std::max(double(maxPages) * kPageBytes, u.Size));
    cells[3] = fmt(u.Size - u.Free);
    cells[4] = FormatUsageFraction(u.Fraction);
    cells[5] = fmt(u.Free);
    cells[6] = isDefault == QLatin1String("1") ? QStringLiteral("*") : QString();
    cells[7] = isReadOnly == QLatin1String("1") ? QStringLiteral("*") : QString();
    cells[8] = fileCount;
    // Filegroup 1 is PRIMARY on the server. The id is tested rather than the name.
    cells[primaryTag] = groupId == QLatin1String("1") ? QStringLiteral("1") : QString();
    AddRow(kFileGroupImage, cells);
}

void TfrmStorage::AddFileRow()
{
    const TStorageUnit &unit = CurrentUnit();
    const auto fmt = [&unit](double bytes) { return FormatStorageNumber(bytes / unit.Divisor, unit.Decimals); };
    const TUsage u = usage(qryObject->Fields(3)->AsFloat(), qryObject->Fields(5)->AsFloat());
    // An unlimited file has -1 here, which becomes -8192 and is still negative, so the test for
    // UNLIMITED below holds after the conversion. A limit of 0 falls under the current size and is
    // shown as that size.
    const double max = qryObject->Fields(4)->AsFloat() * kPageBytes;

    const int primaryTag = PrimaryTag(kFilePage);
    QStringList cells(primaryTag + 1);
    cells[0] = qryObject->Fields(0)->AsString().trimmed();
    cells[1] = qryObject->Fields(1)->AsString().trimmed();
    cells[2] =
        qryObject->Fields(7)->AsString() == QLatin1String("1") ? QStringLiteral("ログ") : QStringLiteral("データ");
    cells[3] = qryObject->Fields(2)->AsString();
    cells[4] = fmt(u.Size);
    cells[5] = max < 0 ? QStringLiteral("UNLIMITED") : fmt(std::max(max, u.Size));
    cells[6] = fmt(u.Size - u.Free);
    cells[7] = FormatUsageFraction(u.Fraction);
    cells[8] = fmt(u.Free);
    cells[9] = qryObject->Fields(6)->AsString();
    // The primary data file is the database's file 1.
    const TField *id = qryObject->FindField(QStringLiteral("file_id"));
    // The id column is called file_id in the statement for version 9 and later and fileid in the
    // older one. If neither is found, the row simply gets no primary mark.
    if (!id)
        id = qryObject->FindField(QStringLiteral("fileid"));
    cells[primaryTag] = id && id->AsString() == QLatin1String("1") ? QStringLiteral("1") : QString();
    AddRow(kFileImage, cells);
}

// Draws the usage column as a bar and leaves the other cells to the default drawing. The column is
// compared by tag, since its position changes when columns before it are hidden.
void TfrmStorage::DrawSubItem(QPainter *painter, const QStyleOptionViewItem &option, int item, int column,
                              bool &defaultDraw)
{
    if (ColumnTag(column) != fractionTag(m_page))
        return;
    defaultDraw = false;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    QRect bar = option.rect.adjusted(0, 2, 0, -2);
    painter->fillRect(bar, ColorToQColor(clSilver));
    bar.adjust(0, 2, 0, -2);
    // The value comes from the cell's text; text that cannot be read counts as 0. The clamp keeps
    // the bar inside its cell if the server reports more pages used than the file has.
    const double fraction = std::clamp(TextToFloatDef(Cell(item, fractionTag(m_page)), 0), 0.0, 1.0);
    // The width is cut to whole pixels: 0.25 of 200 gives 50, and 0.004 of 200 gives 0.8 and thus
    // no blue bar at all.
    bar.setWidth(int(std::trunc(bar.width() * fraction)));
    if (bar.width() > 0)
        painter->fillRect(bar, ColorToQColor(clBlue));
}

// --- Layout --------------------------------------------------------------------------

void TfrmStorage::LoadWindowLayout()
{
    TfrmToolList::LoadWindowLayout();
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\STORAGE"), true))
        return;
    // Name and alignment always come from the defaults; only width and visibility are taken from
    // the registry, under names such as TBSSize0 or FILEVisible9. A missing value gives the
    // default width and a visible column. The number in the name is the column's tag.
    const auto load = [&reg](QList<TStorageColumn> &table, const QList<TStorageColumn> &defaults,
                             const QString &prefix) {
        for (int i = 0; i < defaults.size(); ++i) {
            table[i] = defaults.at(i);
            table[i].Size = reg.GetInteger(prefix + QStringLiteral("Size") + QString::number(i), defaults.at(i).Size);
            table[i].Visible = reg.GetBool(prefix + QStringLiteral("Visible") + QString::number(i), true);
        }
    };
    load(FTBSCol, defaultFileGroupColumns(), QStringLiteral("TBS"));
    load(FFILECol, defaultFileColumns(), QStringLiteral("FILE"));
}

// Copies the widths on screen into the table of the current page. Visible columns are mapped back
// to their tags, so a hidden column keeps the width it had. It must run while m_page still matches
// the columns in the list.
void TfrmStorage::KeepColumnWidths()
{
    QList<TStorageColumn> &table = m_page == kFilePage ? FFILECol : FTBSCol;
    for (int column = 0; column < lstObject->ColumnCount(); ++column) {
        const int tag = ColumnTag(column);
        if (tag >= 0 && tag < table.size())
            table[tag].Size = lstObject->ColumnWidth(column);
    }
}

void TfrmStorage::SaveWindowLayout()
{
    TfrmToolList::SaveWindowLayout();
    // Takes over the widths of the page now shown, which are not in the table yet. Those of the
    // other page were kept when the user left it.
    KeepColumnWidths();
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\STORAGE"), true))
        return;
    const auto save = [&reg](const QList<TStorageColumn> &table, const QString &prefix) {
        for (int i = 0; i < table.size(); ++i) {
            reg.WriteInteger(prefix + QStringLiteral("Size") + QString::number(i), table.at(i).Size);
            reg.WriteBool(prefix + QStringLiteral("Visible") + QString::number(i), table.at(i).Visible);
        }
    };
    save(FTBSCol, QStringLiteral("TBS"));
    save(FFILECol, QStringLiteral("FILE"));
}

// --- Commands ------------------------------------------------------------------------

void TfrmStorage::actNewExecute()
{
    // No object name is set: the editor opens to define a new object, with the type given by the
    // page.
    TOpenArgs args;
    args.DataBase = Database();
    args.ObjectType = m_page == kFilePage ? kFileImage : kFileGroupImage;
    args.OpenMode = omDefine;
    CreateRegisteredWindow(QStringLiteral("TfrmTBS"), Connection(), args);
}

void TfrmStorage::actOpenExecute()
{
    TfrmObject *c = Connection();
    const QString database = Database();
    // Each selected row gets its own window. The type follows the page, so the same editor class
    // serves files and filegroups.
    ForEachSelectedRow(lstObject, [&](int item) {
        TOpenArgs args;
        args.DataBase = database;
        args.ObjectName = Cell(item, kTagName);
        args.ObjectType = m_page == kFilePage ? kFileImage : kFileGroupImage;
        args.OpenMode = zkOption.OpenMode;
        CreateRegisteredWindow(QStringLiteral("TfrmTBS"), c, args);
    });
}

void TfrmStorage::actDefaultExecute()
{
    TfrmObject *c = Connection();
    const QList<int> selected = lstObject->SelectedItems();
    if (selected.size() != 1)
        return;
    {
        // The inner block ends the wait cursor and the command frame before the list is read again
        // and the message appears.
        TSQLWaitCursor wait;
        TServerStateCommand frame(c);
        c->ExecuteSQL(StorageDefaultSQL(c->Use(Database()), Database(), Cell(selected.first(), kTagName)));
    }
    Reload();
    ShowAppMessage(QStringLiteral("既定のファイルグループを変更しました。"), MB_ICONINFORMATION);
}

void TfrmStorage::actReadOnlyExecute()
{
    TfrmObject *c = Connection();
    const QList<int> selected = lstObject->SelectedItems();
    if (selected.size() != 1)
        return;
    // The row's own state, not the menu's text or a column's position.
    const bool readOnly = Cell(selected.first(), kTagFileGroupReadOnly) != QLatin1String("*");
    {
        TSQLWaitCursor wait;
        TServerStateCommand frame(c);
        c->ExecuteSQL(
            StorageReadOnlySQL(c->Use(Database()), Database(), Cell(selected.first(), kTagName), readOnly, c->DBVer));
    }
    Reload();
}

// Runs one statement per selected row for the online and offline commands. The caller supplies
// only a function that builds the text for an item; the state word goes into the summary. Each row
// has its own TServerStateCommand, so it ends with that row's statement.
void TfrmStorage::RunOnRows(const QString &state, const std::function<QString(int item)> &statement)
{
    TfrmObject *c = Connection();
    const TRowRunReport report = RunOnSelectedRows(
        lstObject,
        [&](int item) {
            TServerStateCommand frame(c);
            c->ExecuteSQL(statement(item));
        },
        [](const TzkListItem &row) { return row.Data.toStringList().value(kTagName); });
    // A file that went offline before a refusal shows so: only a restore
    // brings it back.
    Reload();
    // Complete success needs no message, as the reloaded list shows the new state. The summary
    // appears only when some row was not done.
    if (report.AllDone())
        return;
    ShowRowRunSummary(report, RowRunTexts(QStringLiteral("ファイル"), StateVerb(state)));
}

void TfrmStorage::actOnlineExecute()
{
    TfrmObject *c = Connection();
    const QString database = Database();
    RunOnRows(QStringLiteral("オンライン"), [&](int item) {
        // The filegroup is taken from the row as well, because the restore names both the file and
        // its group.
        return StorageOnlineSQL(c->Use(QStringLiteral("master")), database, Cell(item, kTagName),
                                Cell(item, kTagFileFileGroup));
    });
}

void TfrmStorage::actOfflineExecute()
{
    TfrmObject *c = Connection();
    // Checked again here although the action is disabled for older servers, so the question is not
    // asked for a statement they do not know.
    if (c->DBVer < 9)
        return;
    const QStringList files = SelectedNames();
    if (files.isEmpty())
        return;
    // An offline file comes back only by a restore: asked first, No the default.
    if (ShowAppMessage(StorageOfflineQuestion(files), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    const QString database = Database();
    RunOnRows(QStringLiteral("オフライン"), [&](int item) {
        return StorageOfflineSQL(c->Use(QStringLiteral("master")), database, Cell(item, kTagName));
    });
}

void TfrmStorage::actShrinkExecute()
{
    TfrmObject *c = Connection();
    if (ShowAppMessage(TargetQuestion(QStringLiteral("最適サイズに縮小しますか？"), SelectedNames()),
                       MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const QString database = Database();
    TRowRunReport report;
    {
        // This object spans the whole run over the rows, whereas the other commands create their
        // frame per row. The block ends it before the list is read again.
        const TCommitFirst first(c->dmSQLServer->Connection);
        report = RunOnSelectedRows(
            lstObject, [&](int item) { c->ExecuteSQL(StorageShrinkSQL(c->Use(database), Cell(item, kTagName))); },
            [](const TzkListItem &row) { return row.Data.toStringList().value(kTagName); });
    }
    Reload();
    if (!report.AllDone())
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("ファイル"), ActVerb(QStringLiteral("縮小"))));
}

void TfrmStorage::actDeleteExecute()
{
    TfrmObject *c = Connection();
    const QString database = Database();
    const bool fileGroups = m_page == kFileGroupPage;
    // The check box writes its answer through the pointer placed in the list below, so this
    // variable has to outlive the dialog. On the file page the box is not offered and the value
    // stays false.
    bool withFiles = false;
    TzkCheckList checks;
    if (fileGroups)
        checks << TzkCheckItem{QStringLiteral("データファイルも同時に削除する"), &withFiles};
    if (ShowCheckMessage(TargetQuestion(QStringLiteral("オブジェクトを削除しますか？"), SelectedNames()),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks)
        != IDYES)
        return;
    // Past a refusal only with the option to ignore delete errors; the files
    // of a refused filegroup that went before its refusal are named.
    const bool goOn = zkOption.DelErr && lstObject->SelCount() > 1;
    QList<TRowRunSection> removedFiles;
    TRowRunReport report = RunOnSelectedRows(
        lstObject,
        [&](int item) {
            const QString name = Cell(item, kTagName);
            TServerStateCommand frame(c);
            // A file is removed by a single statement. The rest of the function handles
            // filegroups, which may have to be emptied of their files first.
            if (!fileGroups) {
                c->ExecuteSQL(StorageRemoveFileSQL(database, name));
                return;
            }
            QStringList removed;
            try {
                if (withFiles) {
                    // The names are collected and the query closed before the first removal, so no
                    // removal runs while the list it changes is still being read.
                    QStringList files;
                    TFDQuery *q = c->OpenSQL(StorageFilesOfGroupSQL(c->Use(database), name));
                    for (; !q->Eof(); q->Next())
                        files << q->Fields(0)->AsString();
                    q->Close();
                    for (const QString &file : files) {
                        c->ExecuteSQL(StorageRemoveFileSQL(database, file));
                        // Added only after the statement succeeded, so the list names files that
                        // are really gone. If the third of three files is refused, it holds the
                        // first two.
                        removed << file;
                    }
                }
                c->ExecuteSQL(StorageRemoveFileGroupSQL(database, name));
            } catch (...) {
                // These removals are not taken back, so the user must learn of them although the
                // filegroup itself remains. A filegroup refused before any file was removed gets
                // no section.
                if (!removed.isEmpty())
                    removedFiles << TRowRunSection{
                        QStringLiteral("ファイルグループ「%1」から削除したデータファイル：").arg(name), removed, {}};
                // Passed on so that RunOnSelectedRows counts the row as failed; swallowing it here
                // would report the filegroup as deleted.
                throw;
            }
        },
        [](const TzkListItem &row) { return row.Data.toStringList().value(kTagName); }, !goOn);
    // The list shows what the server holds now, also after a refusal.
    Reload();
    const QString noun = fileGroups ? QStringLiteral("ファイルグループ") : QStringLiteral("ファイル");
    TRowRunTexts texts = RowRunTexts(noun, ActVerb(QStringLiteral("削除")));
    texts.Done = QStringLiteral("オブジェクトが削除されました。");
    if (!report.AllDone())
        texts.Headline = DeleteRunHeadline(report, noun);
    // Unlike the online and offline commands, this shows a summary after full success too, with
    // the text set in Done.
    ShowRowRunSummary(report, texts, removedFiles);
}

void TfrmStorage::actScriptExecute()
{
    QString path, nameTable;
    if (!TfrmScriptOption::ShowWindow(Connection(), path, nameTable))
        return;
    RunScript(path);
}

void TfrmStorage::RunScript(const QString &path)
{
    TfrmObject *c = Connection();
    // A copy, so that the options stay the same from the first row to the last.
    const TScriptOption options = ScriptOption;
    const QString database = Database();
    const int kind = m_page == kFilePage ? kFileImage : kFileGroupImage;
    TSQLWaitCursor wait;
    TToolScriptFiles files(path, options.OneScript, options.SameName);
    TRowRunReport report;
    report.Total = lstObject->SelCount();
    // With the folder option, the files go under the database name and then FILE or FILEGROUP;
    // otherwise the list is empty and no subfolder is named.
    const QStringList folders =
        options.Dir ? QStringList{database, kind == kFileImage ? QStringLiteral("FILE") : QStringLiteral("FILEGROUP")}
                    : QStringList{};
    // All names are announced before the first row is written, so name clashes within the
    // selection can be judged from the whole set and not just from the rows done so far.
    for (int item : lstObject->SelectedItems())
        files.Reserve(folders, Cell(item, kTagName));
    // ForEachSelectedRow returns false when it did not get through the selection, which the report
    // records as an escape.
    report.Escaped = !ForEachSelectedRow(lstObject, [&](int item) {
        const QString name = Cell(item, kTagName);
        files.WriteRow(report, name, [&](QString &error) {
            TScriptSink &sink = files.Open(files.FileOf(folders, name));
            return c->OutputScript(kind, database, QString(), name, sink, QString(), QString(), options.Drop, QString(),
                                   &error, &options);
        });
    });
    files.Finish(report);
    ShowScriptCompletion(report, {files.ClashSection(), files.LostSection()});
}

// --- Opening -------------------------------------------------------------------------

void RegisterStorageWindow()
{
    // Lets other code open the window by its name without knowing the class. Only the database is
    // taken from the arguments, and an Abort from ShowWindow passes through to whoever asked for
    // the window.
    RegisterWindow(QStringLiteral("TfrmStorage"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmStorage::ShowWindow(owner, a.DataBase);
    });
}
