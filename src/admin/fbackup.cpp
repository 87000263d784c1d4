/*
 * Gathers the settings of a database, log or file backup in a window, turns them into one T-SQL
 * batch and runs it after a preview. Compile drives this: it flushes pending typing, takes a
 * TBackupRequest snapshot from the controls, checks it, and passes it to BackupScript, which works
 * on that snapshot alone. A change of database, type or connection refreshes the set name and,
 * where they apply, the output files and the file group list, through queries on the bound
 * connection. The indexes of the radio groups serve directly as the request's type, media and
 * expiry values, so the order of their items is part of the logic.
 */
#include "admin/fbackup.h"

#include "connection/commitfirst.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

QString Q(const QString &s)
{
    return QuoteSQLStr(s);
}

// Indexed by backup type, so the order has to match the items of rdoBackupType, whose index
// SetNameFromType passes on.
const char *const kSuffixes[] = {"-完全 データベース バックアップ", "-差分 データベース バックアップ",
                                 "-トランザクション ログ  バックアップ", "-ファイル グループ バックアップ"};

// Pairs of label and pattern parted by "|"; FileDialogFilters turns them into entries that are
// joined with ";;" for Qt.
const QString kFileFilter = QStringLiteral("バックアップファイル(*.bak)|*.bak") + QLatin1Char('|')
                            + QStringLiteral("トランザクション ログ バックアップファイル(*.trn)|*.trn");

// Returns the widget it was given, with its static type, so creating, naming and assigning fit in
// one expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

QString BackupSetName(const QString &database, int type)
{
    // The type is clamped to the table: -1 takes the first suffix and anything above 3 the last.
    // "Sales" with type 1 gives "Sales-差分 データベース バックアップ".
    return database + QString::fromUtf8(kSuffixes[qBound(0, type, 3)]);
}

// Returns the batch as separate lines in the order T-SQL needs: what is backed up, the devices,
// the WITH options, then the optional verification. It checks nothing itself; Compile refuses a
// request without a database, name or device beforehand.
QStringList BackupScript(const TBackupRequest &r)
{
    QStringList s;
    // The database is one of the list: the catalogue's name, blanks and all.
    const QString database = r.Database;
    // Just the log type has a statement of its own. Differential and file backups are BACKUP
    // DATABASE, told apart by the DIFFERENTIAL option and the FILE clauses.
    s << (r.Type == btLog ? QStringLiteral("BACKUP LOG ") : QStringLiteral("BACKUP DATABASE "))
             + BracketCatalogName(database);
    // Request passes on the ticked files whatever the type, so the type is tested here too;
    // otherwise old ticks would narrow a full backup to those files.
    if (r.Type == btFiles && !r.Files.isEmpty()) {
        QString files = QStringLiteral("FILE = N") + Q(r.Files.first());
        for (qsizetype i = 1; i < r.Files.size(); ++i)
            files += QStringLiteral(", FILE = N") + Q(r.Files[i]);
        s << files;
    }
    // The first device that names a file goes after TO DISK: an empty first
    // row would name no device at all.
    const QStringList devices = NonEmptyTrimmed(r.Outputs);
    // value(0) yields an empty string for an empty list instead of failing, where first() would
    // assert.
    s << QStringLiteral("TO DISK = N") + Q(devices.value(0));
    for (qsizetype i = 1; i < devices.size(); ++i)
        s << QStringLiteral(", DISK = N") + Q(devices[i]);

    QString with = QStringLiteral("WITH NAME = N") + Q(r.Name);
    if (r.Type == btDifferential)
        with += QStringLiteral(", DIFFERENTIAL");
    // A log backup normally truncates the log afterwards; NO_TRUNCATE keeps it unless the user
    // asked for its removal.
    if (r.Type == btLog && !r.DeleteTRN)
        with += QStringLiteral(", NO_TRUNCATE");
    // Trimming serves the test alone; the description itself goes in as typed.
    if (!r.Description.trimmed().isEmpty())
        with += QStringLiteral(", DESCRIPTION = N") + Q(r.Description);
    // The three media choices become NOINIT with NOFORMAT for append, INIT with NOFORMAT for
    // overwrite, and INIT with FORMAT for a new media set.
    with += r.Media == bmAppend ? QStringLiteral(", NOINIT") : QStringLiteral(", INIT");
    with += r.Media == bmFormat ? QStringLiteral(", FORMAT") : QStringLiteral(", NOFORMAT");
    if (r.Expiry && r.ExpiryKind == 0) {
        bool ok = false;
        const int days = r.Period.toInt(&ok);
        // The parsed number is written, not the typed text: "007" gives RETAINDAYS = 7. Text that
        // is not a whole number above 0 leaves the option out.
        if (ok && days > 0)
            with += QStringLiteral(", RETAINDAYS = ") + QString::number(days);
    }
    if (r.Expiry && r.ExpiryKind == 1)
        with += QStringLiteral(", EXPIREDATE = N") + Q(r.Date);
    // NOSKIP makes the server check the expiry of existing sets before it overwrites them. That
    // matters for the overwrite choice alone, so the tick is ignored for the other two.
    with += r.Media == bmOverwrite && r.CheckExpiry ? QStringLiteral(", NOSKIP") : QStringLiteral(", SKIP");
    with += QStringLiteral(", NOREWIND, NOUNLOAD, STATS = 10");
    s << with;

    if (r.Verify) {
        // In the same batch, and only after a BACKUP without error: the set
        // verified is the one just written, found by its position.
        QString from = QStringLiteral("RESTORE VERIFYONLY FROM DISK = N") + Q(devices.value(0));
        // A backup written across several devices is spread over all of them, so the verification
        // has to name the same list as the BACKUP.
        for (qsizetype i = 1; i < devices.size(); ++i)
            from += QStringLiteral(", DISK = N") + Q(devices[i]);
        // @@error tells of the statement just before it, so no other statement may come between
        // the BACKUP and this test. The newest set of the database is the one with the highest
        // backup_set_id, and its position becomes the FILE number.
        s << QStringLiteral("if @@error = 0") << QStringLiteral("begin") << QStringLiteral("declare @pos int")
          << QStringLiteral("select top 1 @pos = position from msdb.dbo.backupset where database_name = N")
                 + Q(database) + QStringLiteral(" order by backup_set_id desc")
          << from + QStringLiteral(" WITH FILE = @pos") << QStringLiteral("end");
    }
    return s;
}

// Finds the devices of the database's latest backup set, one row for each device it was spread
// over. The same name is bound twice, as :DB and as :DBSUB, because the subquery has its own
// parameter. The condition on b drops media without a matching set, despite the outer join.
QString BackupDevicesQuery(const QString &useMaster)
{
    return useMaster + QStringLiteral("select a.physical_device_name        ")
           + QStringLiteral("from msdb.dbo.backupmediafamily a    ")
           + QStringLiteral("left outer join msdb.dbo.backupset b ")
           + QStringLiteral("on a.media_set_id = b.media_set_id   ")
           + QStringLiteral("where b.database_name = :DB          ")
           + QStringLiteral("and b.backup_set_id = (select max(backup_set_id) from msdb.dbo.backupset where "
                            "database_name = :DBSUB)");
}

// Both forms return database, file group and file name in that order, which GetFileGroup copies to
// columns 1 to 3. fileproperty looks in the current database, so the caller has to switch to the
// chosen one first; elsewhere it gives NULL and the filter drops the rows. Log files are left out
// because they belong to no file group.
QString BackupFileGroupQuery(int dbVer)
{
    if (dbVer >= 9)
        return QStringLiteral("select db_name(database_id),                       "
                              "filegroup_name(data_space_id),              "
                              "name                                 "
                              "from master.sys.master_files                "
                              "where database_id = db_id(:DB)                "
                              "and fileproperty(name, 'IsLogFile') = 0 order by data_space_id asc");
    // sysfiles covers just the current database, so :DB here fills the first column and filters
    // nothing.
    return QStringLiteral("select :DB,                                         "
                          "filegroup_name(groupid),                     "
                          "name                                    "
                          "from sysfiles                               "
                          "where fileproperty(name, 'IsLogFile') = 0 order by groupid asc");
}

// --- The window -------------------------------------------------------------------

TfrmBackup *TfrmBackup::ShowWindow(TfrmObject *AOwner, const QString &Database)
{
    auto *w = CreateTool<TfrmBackup>(AOwner, QStringLiteral("バックアップ"));
    // A blank argument falls back to the connection's current database; a given name is kept
    // untrimmed, since it is a catalogue name.
    const QString database = Database.trimmed().isEmpty() ? AOwner->dmSQLServer->DataBase() : Database;
    w->SetDatabaseText(database);
    // SetDatabaseText does not run the change handler, so the set name is filled here and the
    // output files by the GetBakPath call below.
    w->txtName->setText(BackupSetName(database, btFull));
    w->ShowMDIChild();
    // Runs with the window already shown: when the server refuses the query, the error is
    // displayed and the window stays usable for typing a path.
    RunSafely([w] { w->GetBakPath(); });
    return w;
}

TfrmBackup::TfrmBackup(TfrmObject *AOwner)
    : TfrmAdminTool(AOwner, QStringLiteral("BACKUP"))
{
    setObjectName(QStringLiteral("frmBackup"));
    setProperty("HelpContext", 41400);
    setWindowTitle(QStringLiteral("バックアップ"));
    resize(660, 660);
    QVBoxLayout *root = BuildFrame();

    pagBackup = named(new QTabWidget(this), "pagBackup");
    root->addWidget(pagBackup, 1);

    // --- 選択 ---
    tabSelect = named(new QWidget, "tabSelect");
    auto *sel = new QVBoxLayout(tabSelect);
    grpTarget = named(new QGroupBox(QStringLiteral(" バックアップ対象"), tabSelect), "grpTarget");
    auto *target = new QGridLayout(grpTarget);
    cmbDatabase = CreateDatabaseCombo(grpTarget, [this] { cmbDatabaseChange(); });
    cmbDatabase->setMinimumWidth(220);
    txtName = named(new TzkStrEdit(grpTarget), "txtName");
    txtExplain = named(new TzkStrEdit(grpTarget), "txtExplain");
    target->addWidget(new QLabel(QStringLiteral("データベース"), grpTarget), 0, 0);
    target->addWidget(cmbDatabase, 0, 1, Qt::AlignLeft);
    target->addWidget(new QLabel(QStringLiteral("名前"), grpTarget), 1, 0);
    target->addWidget(txtName, 1, 1);
    target->addWidget(new QLabel(QStringLiteral("説明"), grpTarget), 2, 0);
    target->addWidget(txtExplain, 2, 1);
    rdoOverWrite = named(new TzkRadioGroup(QString(),
                                           {QStringLiteral("メディアに追加"), QStringLiteral("既存のメディアに上書き"),
                                            QStringLiteral("既存のメディアを破棄し、新規作成")},
                                           1, grpTarget),
                         "rdoOverWrite");
    chkOverwrite =
        named(new TzkCheckBox(QStringLiteral("既存メディアの有効期限をチェックする"), grpTarget), "chkOverwrite");
    // Ticked but disabled, since it applies to overwriting alone; rdoOverWriteClick enables it for
    // that choice.
    chkOverwrite->setChecked(true);
    chkOverwrite->setEnabled(false);
    auto *media = new QHBoxLayout;
    media->addWidget(rdoOverWrite);
    media->addWidget(chkOverwrite, 0, Qt::AlignTop);
    media->addStretch();
    target->addLayout(media, 3, 0, 1, 2);
    sel->addWidget(grpTarget);

    rdoBackupType =
        named(new TzkRadioGroup(QStringLiteral(" バックアップの種類"),
                                {QStringLiteral("データベース - 完全"), QStringLiteral("データベース - 差分"),
                                 QStringLiteral("トランザクション ログ"), QStringLiteral("ファイル・グループ")},
                                4, tabSelect),
              "rdoBackupType");
    sel->addWidget(rdoBackupType);

    grpOutput = named(new QGroupBox(QStringLiteral(" 出力先"), tabSelect), "grpOutput");
    auto *out = new QVBoxLayout(grpOutput);
    // CreateFileList also creates btnColInsert and btnColDelete, which the connections at the end
    // of the constructor rely on.
    grdOutput = CreateFileList(grpOutput, out, "grdOutput");
    sel->addWidget(grpOutput, 1);

    grpFilegroup = named(new QGroupBox(QStringLiteral(" ファイル・グループの選択"), tabSelect), "grpFilegroup");
    auto *fg = new QVBoxLayout(grpFilegroup);
    grdFilegroup = named(new TzkStringGrid(grpFilegroup), "grdFilegroup");
    grdFilegroup->SetFixedCols(0);
    grdFilegroup->SetColCount(4);
    grdFilegroup->SetRowCount(2);
    grdFilegroup->SetHeader(
        {QString(), QStringLiteral("データベース"), QStringLiteral("ファイルグループ"), QStringLiteral("ファイル")});
    const int widths[] = {35, 169, 169, 169};
    for (int c = 0; c < 4; ++c)
        grdFilegroup->SetColWidths(c, widths[c]);
    grdFilegroup->SetEditStyles(0, geCheckBox);
    // Without goEditing the listed names cannot be typed over; the user's input in this grid is
    // the tick in column 0.
    grdFilegroup->SetOptions(grdFilegroup->Options() & ~TGridOptions(goEditing));
    grdFilegroup->setMinimumHeight(90);
    StretchColumn(grdFilegroup, 3);
    fg->addWidget(grdFilegroup);
    grpFilegroup->setEnabled(false);
    sel->addWidget(grpFilegroup, 1);
    pagBackup->addTab(tabSelect, QStringLiteral("選択"));

    // --- オプション ---
    tabOption = named(new QWidget, "tabOption");
    auto *opt = new QVBoxLayout(tabOption);
    auto *grpOption = new QGroupBox(QStringLiteral(" オプション"), tabOption);
    auto *o = new QVBoxLayout(grpOption);
    chkBackupCheck = named(new TzkCheckBox(QStringLiteral("完了時にバックアップを検証"), grpOption), "chkBackupCheck");
    chkBackupCheck->setChecked(true);
    chkDeleteTRN = named(new TzkCheckBox(QStringLiteral("トランザクション ログを削除する"), grpOption), "chkDeleteTRN");
    chkDeleteTRN->setEnabled(false);
    chkBackupSet = named(new TzkCheckBox(QStringLiteral("バックアップセットの有効期限"), grpOption), "chkBackupSet");
    rdoBackupSet =
        named(new TzkRadioGroup(QString(), {QStringLiteral("期限指定(日)"), QStringLiteral("指定日時(YYYY/MM/DD)")}, 1,
                                grpOption),
              "rdoBackupSet");
    txtPeriod = named(new TzkStrEdit(rdoBackupSet), "txtPeriod");
    txtDate = named(new TzkStrEdit(rdoBackupSet), "txtDate");
    for (TzkStrEdit *e : {txtPeriod, txtDate}) {
        e->SetCharCase(ecUpperCase);
        e->setEnabled(false);
        e->setFixedWidth(140);
    }
    // The edits go into the radio group's own grid, beside the item each belongs to: days in row
    // 0, date in row 1. The cast is unchecked and relies on TzkRadioGroup using a QGridLayout with
    // these items in one column.
    auto *setGrid = static_cast<QGridLayout *>(rdoBackupSet->layout());
    setGrid->addWidget(txtPeriod, 0, 1);
    setGrid->addWidget(txtDate, 1, 1);
    setGrid->setColumnStretch(2, 1);
    rdoBackupSet->setEnabled(false);
    o->addWidget(chkBackupCheck);
    o->addWidget(chkDeleteTRN);
    o->addWidget(chkBackupSet);
    o->addWidget(rdoBackupSet);
    opt->addWidget(grpOption);
    opt->addStretch();
    pagBackup->addTab(tabOption, QStringLiteral("オプション"));

    InitForm();
    CreateTaskButton();
    SetIcon(7);

    // Compile ends a refused check by raising, so it depends on RunSafely to stop that quietly
    // here.
    connect(btnExec, &QToolButton::clicked, this, [this] { RunSafely([this] { Compile(); }); });
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    connect(rdoBackupType, &TzkRadioGroup::Clicked, this, [this] { RunSafely([this] { rdoBackupTypeClick(); }); });
    connect(rdoOverWrite, &TzkRadioGroup::Clicked, this, [this] { rdoOverWriteClick(); });
    connect(chkBackupSet, &QCheckBox::clicked, this, [this] { chkBackupSetClick(); });
    connect(rdoBackupSet, &TzkRadioGroup::Clicked, this, [this] { rdoBackupSetClick(); });
    connect(btnColInsert, &QToolButton::clicked, this, [this] { btnColInsertClick(); });
    connect(btnColDelete, &QToolButton::clicked, this, [this] { btnColDeleteClick(); });
    grdOutput->OnEditButtonClick = [this](TzkStringGrid *) { RunSafely([this] { grdOutputEditButtonClick(); }); };
    // Keeps the cell's text from before the edit, so that grdOutputSetEditText can put it back
    // when the new one is a duplicate.
    grdOutput->OnBeforeSetEditText = [this](TzkStringGrid *grid, int ACol, int ARow, const QString &) {
        m_cellBefore = grid->Cells(ACol, ARow);
    };
    grdOutput->OnSetEditText = [this](TzkStringGrid *, int ACol, int ARow, const QString &) {
        grdOutputSetEditText(ACol, ARow);
    };
}

// Proposes the devices of the database's last backup, so a repeated backup goes to the same files.
// It replaces whatever the output list held, typed paths included.
void TfrmBackup::GetBakPath()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    const QString database = cmbDatabase->currentText();
    QStringList devices;
    TFDQuery *q = c->OpenSQL(BackupDevicesQuery(c->Use(QStringLiteral("master"))), {database, database});
    for (; !q->Eof(); q->Next())
        devices << q->Fields(0)->AsString();
    q->Close();
    // With no recorded backup the proposal is one file in the instance's default folder: for
    // "D:\Bak" and "Sales" it is "D:\Bak\Sales.bak". The name is trimmed for the file alone, not
    // for the query above.
    if (devices.isEmpty())
        devices << JoinServerPath(ReadBackupDirectory(c), database.trimmed() + QStringLiteral(".bak"));
    // This grid has no header row, so devices start at row 0, unlike the file group grid. The list
    // holds at least one entry by now.
    grdOutput->SetRowCount(int(devices.size()));
    for (int i = 0; i < devices.size(); ++i)
        grdOutput->SetCells(0, i, devices[i]);
}

void TfrmBackup::GetFileGroup()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    const QString database = cmbDatabase->currentText();
    // The switch to the chosen database goes in the same batch, since the query's file functions
    // work on the current one.
    TFDQuery *q = c->OpenSQL(c->Use(database) + BackupFileGroupQuery(c->DBVer), {database});
    // Starts below the header and ends one past the last file, which equals the row count needed:
    // three files leave row at 4.
    int row = 1;
    for (; !q->Eof(); q->Next(), ++row) {
        grdFilegroup->SetRowCount(std::max(grdFilegroup->RowCount(), row + 1));
        for (int col = 1; col <= 3; ++col)
            grdFilegroup->SetCells(col, row, q->Fields(col - 1)->AsString());
    }
    q->Close();
    // The check marks stay in their rows; only the listed rows remain.
    grdFilegroup->SetRowCount(std::max(row, 2));
    // Nothing was listed, but the grid keeps one row below its header. Its names are blanked so
    // that Request, which skips rows without a file name, takes nothing from it even if it is
    // ticked.
    if (row == 1)
        for (int col = 1; col <= 3; ++col)
            grdFilegroup->SetCells(col, 1, QString());
}

void TfrmBackup::SetNameFromType()
{
    // Replaces the name on each change of database or type, including one the user has typed.
    txtName->setText(BackupSetName(cmbDatabase->currentText(), rdoBackupType->ItemIndex()));
}

// Runs when typing in the combo pauses, when Compile flushes a pending change, and directly from
// cmbConnectionChange.
void TfrmBackup::cmbDatabaseChange()
{
    GetBakPath();
    SetNameFromType();
    // The file list is queried just while the file type is chosen; rdoBackupTypeClick reads it
    // when the user switches to that type later.
    if (rdoBackupType->ItemIndex() == btFiles)
        GetFileGroup();
}

void TfrmBackup::rdoBackupTypeClick()
{
    const int type = rdoBackupType->ItemIndex();
    chkDeleteTRN->setEnabled(type == btLog);
    grpFilegroup->setEnabled(type == btFiles);
    grdFilegroup->setEnabled(type == btFiles);
    SetNameFromType();
    if (type == btFiles)
        GetFileGroup();
}

void TfrmBackup::rdoOverWriteClick()
{
    chkOverwrite->setEnabled(rdoOverWrite->ItemIndex() == bmOverwrite);
}

void TfrmBackup::chkBackupSetClick()
{
    const bool on = chkBackupSet->isChecked();
    rdoBackupSet->setEnabled(on);
    // At most one of the two edits is enabled, the one of the chosen kind, and neither while the
    // expiry box is off.
    txtPeriod->setEnabled(on && rdoBackupSet->ItemIndex() == 0);
    txtDate->setEnabled(on && rdoBackupSet->ItemIndex() == 1);
}

void TfrmBackup::rdoBackupSetClick()
{
    const bool date = rdoBackupSet->ItemIndex() == 1;
    // Enabling comes before the focus change below, because a disabled widget cannot take the
    // focus.
    txtDate->setEnabled(date);
    txtPeriod->setEnabled(!date);
    (date ? txtDate : txtPeriod)->setFocus();
}

void TfrmBackup::btnColInsertClick()
{
    grdOutput->SetRowCount(grdOutput->RowCount() + 1);
}

void TfrmBackup::btnColDeleteClick()
{
    DeleteFileRow(grdOutput);
}

void TfrmBackup::grdOutputSetEditText(int ACol, int ARow)
{
    // The cell already holds the new text, so its own row is left out of the comparison. Empty
    // cells may repeat, since BackupScript drops them.
    const QString text = grdOutput->Cells(ACol, ARow);
    if (text.trimmed().isEmpty())
        return;
    for (int r = 0; r < grdOutput->RowCount(); ++r) {
        if (r != ARow && grdOutput->Cells(ACol, r) == text) {
            grdOutput->SetCells(ACol, ARow, m_cellBefore);
            EditorServices().Message(QStringLiteral("同一ファイルを指定することはできません。"), MB_ICONINFORMATION);
            return;
        }
    }
}

void TfrmBackup::grdOutputEditButtonClick()
{
    // Browses this computer: of use for a server on this machine only; the
    // server's own paths are typed into the cell.
    TfrmObject *c = Connection();
    const int row = grdOutput->Row();
    QString start = grdOutput->Cells(0, row).trimmed();
    if (start.isEmpty() && c)
        start = JoinServerPath(ReadBackupDirectory(c), c->dmSQLServer->DataBase() + QStringLiteral(".bak"));
    // An existing file needs no overwrite question here: whether the backup appends or overwrites
    // is decided by the media choice.
    QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("出力ファイルの追加"), MakeUniqueFileName(start),
                                                  FileDialogFilters(kFileFilter).join(QStringLiteral(";;")), nullptr,
                                                  QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    // Added before the duplicate check, so a chosen "Sales" is compared as "Sales.bak" with the
    // other rows.
    if (!HasKnownFileExt(chosen))
        chosen += QStringLiteral(".bak");
    for (int r = 0; r < grdOutput->RowCount(); ++r) {
        if (r != row && grdOutput->Cells(0, r) == chosen) {
            EditorServices().Message(QStringLiteral("同一ファイルを指定することはできません。"), MB_ICONINFORMATION);
            return;
        }
    }
    grdOutput->SetCells(0, row, chosen);
}

// Copies the controls as they stand, disabled ones included; BackupScript decides which values
// apply to the type and media chosen.
TBackupRequest TfrmBackup::Request() const
{
    TBackupRequest r;
    r.Database = cmbDatabase->currentText();
    r.Type = rdoBackupType->ItemIndex();
    r.Name = txtName->text();
    r.Description = txtExplain->text();
    r.Media = rdoOverWrite->ItemIndex();
    r.CheckExpiry = chkOverwrite->isChecked();
    r.DeleteTRN = chkDeleteTRN->isChecked();
    r.Expiry = chkBackupSet->isChecked();
    r.ExpiryKind = rdoBackupSet->ItemIndex();
    r.Period = txtPeriod->text();
    r.Date = txtDate->text();
    // Starts below the header. A row counts when it is ticked and names a file.
    for (int row = 1; row < grdFilegroup->RowCount(); ++row)
        if (grdFilegroup->Checked(0, row) && !grdFilegroup->IsNull(3, row))
            r.Files << grdFilegroup->Cells(3, row);
    // Takes the whole column with its empty rows; Compile and BackupScript each filter them with
    // NonEmptyTrimmed.
    r.Outputs = grdOutput->Cols(0);
    r.Verify = chkBackupCheck->isChecked();
    return r;
}

void TfrmBackup::Compile()
{
    ExitActiveControl();
    // A database typed a moment ago has its name and files before anything is read.
    DatabaseTyped->Flush();
    // Taken after the flush, which can still rewrite the set name and the output files. Checks and
    // script work from this one snapshot.
    const TBackupRequest r = Request();
    // Abort raises, so a refused check leaves Compile at once and the checks below need no return
    // of their own.
    auto refuse = [](const QString &text, QWidget *focus) {
        EditorServices().Message(text, MB_ICONWARNING);
        if (focus)
            focus->setFocus();
        Abort();
    };
    if (r.Database.trimmed().isEmpty())
        refuse(QStringLiteral("データベースを選択して下さい。"), nullptr);
    if (const QString message = NameFieldMessage(txtName->text()); !message.isEmpty())
        refuse(message, txtName);
    if (r.Type == btFiles && r.Files.isEmpty())
        refuse(QStringLiteral("ファイルを1つ以上選択して下さい。"), nullptr);
    if (NonEmptyTrimmed(r.Outputs).isEmpty())
        refuse(QStringLiteral("出力先を1つ以上指定してください。"), grdOutput);

    QStringList sql = BackupScript(r);
    // The preview comes before the commit, so when it returns false the user's open transaction is
    // still untouched.
    if (!EditorServices().Preview(sql, QString(), QString(), r.Database))
        return;
    TfrmObject *c = Connection();
    // BACKUP refuses a transaction: none begins until the run has ended.
    // A refused commit sends nothing of it; the box's notice says what
    // became of the user's work.
    std::optional<TCommitFirst> first;
    // The optional is declared outside the try block so that the object lives until the method
    // returns, across the Execute call. The catch covers a refused commit alone; other errors go
    // on to RunSafely.
    try {
        first.emplace(SessionConnection(c));
    } catch (const ECommitRefused &e) {
        EditorServices().Message(CommitRefusedText(QStringLiteral("バックアップは実行していません。"), e),
                                 MB_ICONERROR);
        return;
    }
    EditorServices().Execute(c, sql);
}

void TfrmBackup::cmbConnectionChange()
{
    if (!SwitchToChosenConnection())
        return;
    TfrmObject *c = Connection();
    QStringList list;
    c->GetDatabase(list);
    const QString current = c->dmSQLServer->DataBase().trimmed();
    // The connection's current database is selected if the list has it, else the text is left
    // empty.
    SetDatabaseItems(list, list.contains(current) ? current : QString());
    CaptionConnection(QStringLiteral("バックアップ"));
    // SetDatabaseItems does not run the change handler, so the set name and output files are
    // refreshed by this call, after the window has moved to the new connection.
    cmbDatabaseChange();
}
