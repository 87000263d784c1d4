/*
 * Restores SQL Server backups from a two-page window: the user names the target, the backup files
 * and the sets, then the target files and the recovery state. Naming a file reads its headers into
 * the set grid and then its file list into the file grid, both through the window's connection.
 * Running gathers the controls into one request, checks it, asks before an overwrite and turns it
 * into a script that is previewed and executed. The free functions at the top work on plain
 * values, apart from the check whether the target exists. The file list is remembered by a key of
 * backup files and target, so typed paths survive a change of page.
 */
#include "admin/frestore.h"

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "platform/db/db.h"
#include "platform/input/inputqueue.h"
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

namespace {

// Quotes a text for a statement. The callers here write the N in front themselves, so paths and
// names reach the server as Unicode literals.
QString Q(const QString &s)
{
    return QuoteSQLStr(s);
}

// Hands back the pointer it was given, so a control can be created, named and assigned in one
// expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The columns of the backup set grid.
enum { bsCheck, bsName, bsKind, bsDatabase, bsPosition, bsCount };

} // namespace

// The word shown in the set grid. LoadBackupSets filters with RestoreKindLists first, which lets
// through just 1, 2, 4 and 5, so the empty default does not show up there.
QString BackupTypeWord(int backupType)
{
    switch (backupType) {
    case 1: return QStringLiteral("データベース");
    case 2: return QStringLiteral("トランザクション ログ");
    case 4: return QStringLiteral("ファイル・グループ");
    case 5: return QStringLiteral("データベースの差分");
    default: return QString();
    }
}

// Decides which sets of a backup are offered for the chosen kind of restore. Differential sets (5)
// are listed together with full ones (1), since a differential is restored on top of its full
// backup as one sequence; an unknown kind lists nothing.
bool RestoreKindLists(int kind, int backupType)
{
    switch (kind) {
    case rkDatabase: return backupType == 1 || backupType == 5;
    case rkLog: return backupType == 2;
    case rkFiles: return backupType == 4;
    default: return false;
    }
}

// Proposes one target path per row of the backup's file list, in the same order, so the result can
// be indexed like the rows. With the directory "D:\MSSQL\Backup" and the target "Sales", one .mdf,
// two .ndf and one log give Sales.mdf, Sales_0.ndf, Sales_1.ndf and Sales_log_0.ldf under
// "D:\MSSQL\Data". A row that fits none of these patterns keeps the path at its index in the
// previous list, or an empty one past its end.
QStringList RestoreTargetFiles(const QString &backupDirectory, const QString &target, const QList<TBackupFileRow> &rows,
                               const QStringList &previous)
{
    QString folder = backupDirectory;
    const QString backup = QStringLiteral("\\MSSQL\\Backup");
    if (folder.contains(backup))
        folder.replace(folder.indexOf(backup, 0, Qt::CaseInsensitive), backup.size(), QStringLiteral("\\MSSQL\\Data"));
    const QString base = JoinServerPath(folder, target.trimmed());
    QStringList out;
    // Secondary files and logs are counted apart, each from 0, so that two files of one database
    // do not get the same proposal.
    int secondary = 0;
    int log = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString type = rows[i].Type.trimmed();
        const QString physical = rows[i].Physical.toLower();
        if (type == QLatin1String("D") && physical.contains(QLatin1String(".mdf")))
            out << base + QStringLiteral(".mdf");
        else if (type == QLatin1String("D") && physical.contains(QLatin1String(".ndf")))
            out << base + QStringLiteral("_") + QString::number(secondary++) + QStringLiteral(".ndf");
        else if (type == QLatin1String("L"))
            out << base + QStringLiteral("_log_") + QString::number(log++) + QStringLiteral(".ldf");
        else
            out << previous.value(i);
    }
    return out;
}

// Builds the batches for a restore: "use master", then one RESTORE for each position, each closed
// by its own "go". Blank backup files and file rows without a logical name are left out; a
// position that is no positive number throws before a RESTORE is written.
QStringList RestoreScript(const TRestoreRequest &r)
{
    // The session must leave the target first: RESTORE needs the database to itself and would fail
    // while this connection is using it.
    QStringList s{QStringLiteral("use ") + BracketName(QStringLiteral("master")), QStringLiteral("go")};
    // A name from the catalogue is bracketed exactly as it stands, while a typed one is trimmed
    // first, so a database whose name really has outer blanks can still be reached.
    const QString target = r.TargetFromCatalogue ? BracketCatalogName(r.Target) : BracketName(r.Target.trimmed());
    const QStringList backups = NonEmptyTrimmed(r.BackupFiles);
    QString from;
    // The files of one media set go into a single FROM clause: two files give "FROM DISK =
    // N'a.bak', DISK = N'b.bak'". Split over several statements, the server would find the media
    // set incomplete.
    for (const QString &f : backups)
        from += (from.isEmpty() ? QStringLiteral("FROM DISK = N") : QStringLiteral(", DISK = N")) + Q(f);

    auto isLog = [](const TRestoreFile &f) { return f.Physical.right(4) == QLatin1String(".ldf"); };
    QString files;
    QString moves;
    for (const TRestoreFile &f : r.Files) {
        // A logical name is the backup's, blanks and all.
        const QString logical = f.Logical;
        const QString physical = f.Physical.trimmed();
        if (logical.trimmed().isEmpty())
            continue;
        // A file restore names its data files in the FILE clause. Log files are kept out of it,
        // and a path given for a data file adds a MOVE whether or not it was changed.
        if (r.Kind == rkFiles && !isLog(f)) {
            files += (files.isEmpty() ? QStringLiteral("FILE = N") : QStringLiteral(", FILE = N")) + Q(logical);
            if (!physical.isEmpty())
                moves += QStringLiteral(", MOVE N") + Q(logical) + QStringLiteral(" TO N") + Q(physical);
        }
        // A database goes to the files named for it; left where the backup
        // had them, a restore under a new name would overwrite the source's.
        if (r.Kind == rkDatabase && !physical.isEmpty() && physical != f.Original.trimmed())
            moves += QStringLiteral(", MOVE N") + Q(logical) + QStringLiteral(" TO N") + Q(physical);
    }

    // A set's position in the media goes in as a number.
    QList<int> positions;
    for (const QString &text : r.Positions) {
        bool ok = false;
        // Blank text, letters and numbers too large for an int leave ok false. Positions in a
        // backup count from 1, so 0 and negative ones are refused as well.
        const int position = text.trimmed().toInt(&ok);
        if (!ok || position < 1)
            throw Exception(QStringLiteral("バックアップセットの位置 \"%1\" が不正です。").arg(text));
        positions << position;
    }
    // The sets are restored in list order, and just the last one gets the chosen state. The
    // earlier ones need NORECOVERY, because a recovered database accepts no further backup.
    // Positions 1 and 3 with recovery chosen give "FILE = 1, NORECOVERY" and then "FILE = 3,
    // RECOVERY".
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const bool last = i == positions.size() - 1;
        s << (r.Kind == rkLog ? QStringLiteral("RESTORE LOG ") : QStringLiteral("RESTORE DATABASE ")) + target;
        if (!files.isEmpty())
            s << files;
        s << from;
        QString with = QStringLiteral("WITH FILE = ") + QString::number(positions[i]) + QStringLiteral(", ");
        const int state = last ? r.State : rsNoRecovery;
        if (state == rsRecovery)
            with += QStringLiteral("RECOVERY");
        else if (state == rsNoRecovery)
            with += QStringLiteral("NORECOVERY");
        else if (!r.Standby.trimmed().isEmpty())
            with += QStringLiteral(" STANDBY = N") + Q(r.Standby);
        if (r.Replace)
            with += QStringLiteral(", REPLACE");
        // The MOVE clauses are repeated on each statement of the sequence; for a log restore the
        // text is empty, as the loop over the files adds none for that kind.
        with += moves + QStringLiteral(", NOUNLOAD, STATS = 10");
        s << with << QStringLiteral("go");
    }
    return s;
}

// Words the question before an overwrite. Databases in the backup other than the target are named
// once each, compared without case: the target "Sales" with "sales", "HR" and "hr" mentions HR
// alone. The ending depends on whether the target exists, as either its contents are lost or a new
// database is created.
QString RestoreReplaceQuestion(const QString &target, const QStringList &backupDatabases, bool targetExists)
{
    QString text = targetExists ? QStringLiteral("データベース「%1」を上書きして復元しますか？").arg(target)
                                : QStringLiteral("データベース「%1」を復元しますか？").arg(target);
    QStringList others;
    for (const QString &db : backupDatabases)
        if (db.compare(target, Qt::CaseInsensitive) != 0 && !others.contains(db, Qt::CaseInsensitive))
            others << db;
    if (!others.isEmpty())
        text += QStringLiteral("\r\n\r\nこのバックアップは別のデータベース「%1」のものです。")
                    .arg(others.join(QStringLiteral("」「")));
    if (!targetExists)
        return text
               + QStringLiteral("\r\n\r\n「%1」は存在しないため、新しいデータベースとして作成されます。").arg(target);
    return text + QStringLiteral("\r\n\r\n上書きすると「%1」の現在の内容は失われます。").arg(target);
}

// Asks the server whether the name is taken. db_id gives null for an unknown name; no row at all,
// or a database error, counts as existing, so in doubt the user gets the stronger warning.
bool RestoreTargetExists(TfrmObject *owner, const QString &target)
{
    try {
        // db_id knows a database also while it is restoring or offline.
        TFDQuery *q = owner->OpenSQL(QStringLiteral("select db_id(:NAME)"), {target});
        return q->Eof() || !q->Fields(0)->IsNull();
    } catch (const EDBError &) {
        // Not known: the question warns of what would be lost.
        return true;
    }
}

// --- The window -------------------------------------------------------------------

TfrmRestore *TfrmRestore::ShowWindow(TfrmObject *AOwner, const QString &Item)
{
    auto *w = CreateTool<TfrmRestore>(AOwner, QStringLiteral("復元"));
    // Without an Item the combo keeps what the constructor put there. The text is set before the
    // window is shown.
    if (!Item.isEmpty())
        w->SetDatabaseText(Item);
    w->ShowMDIChild();
    return w;
}

// Builds both pages first, then runs InitForm, and connects the buttons, radio groups and page
// change last, so nothing set on them while building runs a handler.
TfrmRestore::TfrmRestore(TfrmObject *AOwner)
    : TfrmAdminTool(AOwner, QStringLiteral("RESTORE"))
{
    setObjectName(QStringLiteral("frmRestore"));
    setProperty("HelpContext", 41500);
    setWindowTitle(QStringLiteral("復元"));
    resize(620, 600);
    QVBoxLayout *root = BuildFrame();
    pagRestore = named(new QTabWidget(this), "pagRestore");
    root->addWidget(pagRestore, 1);

    // --- 選択 ---
    tabSelect = named(new QWidget, "tabSelect");
    auto *sel = new QVBoxLayout(tabSelect);
    auto *grpTarget = new QGroupBox(QStringLiteral(" 復元先の指定"), tabSelect);
    auto *target = new QHBoxLayout(grpTarget);
    target->addWidget(new QLabel(QStringLiteral("復元先データベース"), grpTarget));
    cmbDatabase = CreateDatabaseCombo(grpTarget, [this] { cmbDatabaseChange(); });
    cmbDatabase->setFixedWidth(211);
    target->addWidget(cmbDatabase);
    target->addStretch();
    sel->addWidget(grpTarget);

    auto *grpFile = new QGroupBox(QStringLiteral(" バックアップファイルの選択"), tabSelect);
    auto *file = new QVBoxLayout(grpFile);
    grdBackupFile = CreateFileList(grpFile, file, "grdBackupFile");
    // The index of the chosen item is used directly as the rk value (Request, LoadBackupSets), so
    // the order of these captions must follow those constants.
    rdoRestoreType = named(new TzkRadioGroup(QStringLiteral(" 復元の種類"),
                                             {QStringLiteral("データベース"), QStringLiteral("トランザクション ログ"),
                                              QStringLiteral("ファイルとグループ")},
                                             3, grpFile),
                           "rdoRestoreType");
    file->addWidget(rdoRestoreType);
    sel->addWidget(grpFile, 1);

    grpBackupSet = named(new QGroupBox(QStringLiteral(" 復元するバックアップセット"), tabSelect), "grpBackupSet");
    auto *set = new QVBoxLayout(grpBackupSet);
    grdBackupSet = named(new TzkStringGrid(grpBackupSet), "grdBackupSet");
    grdBackupSet->SetFixedCols(0);
    grdBackupSet->SetColCount(bsCount);
    // One header row and one blank row. LoadBackupSets goes back to this shape before it reads, so
    // the grid has a data row even when no set fits.
    grdBackupSet->SetRowCount(2);
    grdBackupSet->SetHeader({QStringLiteral(" "), QStringLiteral("バックアップセット名"), QStringLiteral("種類"),
                             QStringLiteral("データベース"), QStringLiteral(" ")});
    // The last column has width 0: it carries the set's position in the media for Request, which
    // the user has no need to see.
    const int widths[] = {32, 220, 160, 126, 0};
    for (int c = 0; c < bsCount; ++c)
        grdBackupSet->SetColWidths(c, widths[c]);
    grdBackupSet->SetEditStyles(bsCheck, geCheckBox);
    // Cell editing is off because names, kinds and databases come from the backup and must match
    // what is restored; the user's choice is made in the check column.
    grdBackupSet->SetOptions((grdBackupSet->Options() | goColSizing | goTabs) & ~TGridOptions(goEditing));
    set->addWidget(grdBackupSet);
    grpBackupSet->setEnabled(false);
    sel->addWidget(grpBackupSet, 1);
    pagRestore->addTab(tabSelect, QStringLiteral("選択"));

    // --- オプション ---
    tabOption = named(new QWidget, "tabOption");
    auto *opt = new QVBoxLayout(tabOption);
    auto *grpOption = new QGroupBox(QStringLiteral(" オプション"), tabOption);
    auto *o = new QVBoxLayout(grpOption);
    chkOverWrite = named(new TzkCheckBox(QStringLiteral("既存のデータベースを上書きする"), grpOption), "chkOverWrite");
    o->addWidget(chkOverWrite);
    o->addWidget(new QLabel(QStringLiteral("次のデータベースファイルに復元する"), grpOption));
    grdDatabaseFile = named(new TzkStringGrid(grpOption), "grdDatabaseFile");
    grdDatabaseFile->SetFixedCols(0);
    grdDatabaseFile->SetColCount(2);
    grdDatabaseFile->SetRowCount(2);
    grdDatabaseFile->SetHeader({QStringLiteral("論理ファイル名"), QStringLiteral("物理ファイル")});
    grdDatabaseFile->SetColWidths(0, 114);
    grdDatabaseFile->SetColWidths(1, 289);
    grdDatabaseFile->SetOptions(grdDatabaseFile->Options() | goColSizing | goTabs);
    StretchColumn(grdDatabaseFile, 1);
    o->addWidget(grdDatabaseFile, 1);
    // As with the kind, the item index is compared with the rs constants, so the captions must
    // keep their order: recovery, no recovery, standby.
    rdoRestoreState = named(
        new TzkRadioGroup(QStringLiteral(" 復旧状態"),
                          {QStringLiteral("データベースを使用可能状態にする。(別のトランザクションログの復元は不可)"),
                           QStringLiteral("データベースを使用不可状態にする。(別のトランザクションログの復元は可能)"),
                           QStringLiteral("データベースを読み取り専用にする。(別のトランザクションログの復元は可能)")},
                          1, grpOption),
        "rdoRestoreState");
    o->addWidget(rdoRestoreState);
    auto *standby = new QHBoxLayout;
    standby->addWidget(new QLabel(QStringLiteral("スタンバイ ファイル"), grpOption));
    txtStandbyFile = named(new TzkStrEdit(grpOption), "txtStandbyFile");
    // No upper-case input: the server's path may be on a file system that
    // tells cases apart.
    txtStandbyFile->setEnabled(false);
    standby->addWidget(txtStandbyFile, 1);
    btnStandbyFile = named(new QToolButton(grpOption), "btnStandbyFile");
    btnStandbyFile->setText(QStringLiteral("..."));
    btnStandbyFile->setEnabled(false);
    standby->addWidget(btnStandbyFile);
    o->addLayout(standby);
    opt->addWidget(grpOption, 1);
    pagRestore->addTab(tabOption, QStringLiteral("オプション"));

    InitForm();
    CreateTaskButton();
    SetIcon(8);

    // The handlers go through RunSafely because they can throw, Abort included, and an exception
    // must not travel through Qt's event dispatch.
    connect(btnExec, &QToolButton::clicked, this, [this] { RunSafely([this] { btnExecClick(); }); });
    // activated fires for a choice by the user and not when the code changes the index, so filling
    // the combo does not switch the connection.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionSelect(); }); });
    connect(rdoRestoreType, &TzkRadioGroup::Clicked, this, [this] { RunSafely([this] { rdoRestoreTypeClick(); }); });
    connect(rdoRestoreState, &TzkRadioGroup::Clicked, this, [this] { RunSafely([this] { rdoRestoreStateClick(); }); });
    connect(btnColInsert, &QToolButton::clicked, this, [this] { RunSafely([this] { btnColInsertClick(); }); });
    connect(btnColDelete, &QToolButton::clicked, this, [this] { RunSafely([this] { btnColDeleteClick(); }); });
    connect(btnStandbyFile, &QToolButton::clicked, this, [this] { RunSafely([this] { btnStandbyFileClick(); }); });
    connect(pagRestore, &QTabWidget::currentChanged, this, [this] { RunSafely([this] { pagRestoreChange(); }); });
    grdBackupFile->OnEditButtonClick = [this](TzkStringGrid *) {
        RunSafely([this] { grdBackupFileEditButtonClick(); });
    };
    // Keeps the text the cell had before the edit, for the handler below to put back.
    grdBackupFile->OnBeforeSetEditText = [this](TzkStringGrid *grid, int ACol, int ARow, const QString &) {
        m_cellBefore = grid->Cells(ACol, ARow);
    };
    // The typed text is taken out of the cell again and the old one restored, so the grid holds a
    // new file only once AcceptBackupFile has passed it. If the server cannot read the file and
    // the check throws, the old text is still there.
    grdBackupFile->OnSetEditText = [this](TzkStringGrid *grid, int ACol, int ARow, const QString &) {
        const QString text = grid->Cells(ACol, ARow);
        grid->SetCells(ACol, ARow, m_cellBefore);
        RunSafely([this, ARow, text] {
            // Emptying a cell needs no check against the other files; the sets are simply read
            // again from those that remain.
            if (text.trimmed().isEmpty()) {
                grdBackupFile->SetCells(0, ARow, text);
                LoadBackupSets();
            } else {
                AcceptBackupFile(ARow, text, m_cellBefore);
            }
        });
    };
    // The logical names are the backup's; only the target files are typed.
    grdDatabaseFile->OnSelectCell = [](TzkStringGrid *grid, int ACol, int, bool &) {
        // goEditing holds for the whole grid, so it is switched each time a cell is selected: on
        // for the path column, off for the logical names.
        const TGridOptions options = grid->Options();
        grid->SetOptions(ACol == 1 ? options | goEditing : options & ~TGridOptions(goEditing));
    };
}

// The name of the first set in a file, as a mark for comparing files; empty when the server
// returns no header. A file the server cannot read throws to the caller.
QString TfrmRestore::FirstSetName(const QString &file)
{
    TFDQuery *q = Connection()->OpenSQL(QStringLiteral("restore headeronly from disk = N") + Q(file)
                                        + QStringLiteral(" with nounload"));
    const QString name = q->Eof() ? QString() : q->Fields(0)->AsString().trimmed();
    q->Close();
    return name;
}

// Checks a file for a row of the backup grid, then stores it and reloads the sets. On refusal the
// cell gets its earlier text back, the user is told why and the result is false. The cell is
// written after the last check, so an exception on the way leaves the grid as it was.
bool TfrmRestore::AcceptBackupFile(int row, const QString &file, const QString &before)
{
    auto refuse = [this, row, &before](const QString &text) {
        grdBackupFile->SetCells(0, row, before);
        EditorServices().Message(text, MB_ICONINFORMATION);
        return false;
    };
    // This grid has no header, so its files start at row 0; the set and target file grids have one
    // and are read from row 1.
    for (int r = 0; r < grdBackupFile->RowCount(); ++r)
        if (r != row && grdBackupFile->Cells(0, r) == file)
            return refuse(QStringLiteral("同一ファイルを指定することはできません。"));
    // The files of one media set carry the same headers.
    QString name;
    // The new file's header is read at most once, and just when another row names a file. A first
    // file is therefore accepted here without asking the server.
    bool read = false;
    for (int r = 0; r < grdBackupFile->RowCount(); ++r) {
        if (r == row || grdBackupFile->IsNull(0, r))
            continue;
        if (!read) {
            name = FirstSetName(file);
            read = true;
        }
        if (FirstSetName(grdBackupFile->Cells(0, r)) != name)
            return refuse(QStringLiteral("異なるバックアップセットのファイルを指定することはできません。"));
    }
    grdBackupFile->SetCells(0, row, file);
    LoadBackupSets();
    return true;
}

void TfrmRestore::grdBackupFileEditButtonClick()
{
    // Browses this computer: of use for a server on this machine only; the
    // server's own paths are typed into the cell.
    const QString start = JoinServerPath(ReadBackupDirectory(Connection()),
                                         cmbDatabase->currentText().trimmed() + QStringLiteral(".bak"));
    QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("復元対象ファイルの選択"), start,
        FileDialogFilters(QStringLiteral("バックアップファイル(*.bak)|*.bak|トランザクション ログ "
                                         "バックアップファイル(*.trn)|*.trn"))
            .join(QStringLiteral(";;")));
    // A cancelled dialog leaves the cell and the loaded sets untouched.
    if (chosen.isEmpty())
        return;
    if (!HasKnownFileExt(chosen))
        chosen += QStringLiteral(".bak");
    const int row = grdBackupFile->Row();
    AcceptBackupFile(row, chosen, grdBackupFile->Cells(0, row));
}

// Refills the set grid from the backup, then the target files through LoadFileList. The rows are
// cleared first, so ticks the user removed do not survive a reload. With no file named it shows
// the selection page, disables the sets and aborts, which also ends the calling handler; that
// Abort stands outside the try below and so is not swallowed.
void TfrmRestore::LoadBackupSets()
{
    grdBackupSet->SetRowCount(2);
    grdBackupSet->SetRows(1, QStringList(bsCount));
    if (NonEmptyTrimmed(grdBackupFile->Cols(0)).isEmpty()) {
        pagRestore->setCurrentWidget(tabSelect);
        rdoRestoreType->setFocus();
        grpBackupSet->setEnabled(false);
        grdBackupSet->setEnabled(false);
        Abort();
    }
    grpBackupSet->setEnabled(true);
    grdBackupSet->setEnabled(true);
    try {
        // The headers are read from the first file alone, since AcceptBackupFile admits just files
        // whose first set has the same name.
        const QString file = NonEmptyTrimmed(grdBackupFile->Cols(0)).first();
        TFDQuery *q = Connection()->OpenSQL(QStringLiteral("restore headeronly from disk = N") + Q(file));
        const int kind = rdoRestoreType->ItemIndex();
        int row = 1;
        for (; !q->Eof(); q->Next()) {
            // Columns of the header result by index: 0 the set's name, 2 its type, 5 its position,
            // 9 its database.
            const int type = q->Fields(2)->AsInteger();
            if (!RestoreKindLists(kind, type))
                continue;
            // Row 0 is the header and row 1 exists already, so the grid grows from the second
            // fitting set on: row 2 asks for 3 rows. The "1" in the check column lets each listed
            // set start out ticked.
            grdBackupSet->SetRowCount(std::max(grdBackupSet->RowCount(), row + 1));
            grdBackupSet->SetRows(row, {QStringLiteral("1"), q->Fields(0)->AsString(), BackupTypeWord(type),
                                        q->Fields(9)->AsString(), q->Fields(5)->AsString()});
            ++row;
        }
        q->Close();
        // A target the user typed stays (a copy restored under a new name
        // must not silently overwrite the original); the backup's name only
        // fills an empty one, and not one the user is typing into while the
        // backup is read (the keys reach it after the read).
        if (cmbDatabase->currentText().trimmed().isEmpty() && !TInputQueue::KeysWaitingFor(cmbDatabase))
            SetDatabaseText(grdBackupSet->Cells(bsDatabase, 1));
        // A row still at 1 means no set of the chosen kind was found. The grid is then disabled,
        // which btnExecClick takes as nothing to restore.
        if (row == 1)
            grdBackupSet->setEnabled(false);
        else
            grdBackupSet->SetRowCount(row);
        // Comes after the target's name was filled in, because the proposed paths are built from
        // that name.
        LoadFileList();
    } catch (const std::exception &) {
        // Not a backup, or not readable by the server: the grids keep what
        // they have.
    }
}

// Reads the backup's file list and proposes a target path for each file. If the server refuses,
// the key is not renewed, so the next visit to the options page tries again.
void TfrmRestore::LoadFileList()
{
    const QStringList files = NonEmptyTrimmed(grdBackupFile->Cols(0));
    if (files.isEmpty()) {
        pagRestore->setCurrentWidget(tabSelect);
        grdBackupFile->setFocus();
        Abort();
    }
    try {
        QString sql = QStringLiteral("restore filelistonly from disk = N") + Q(files.first());
        for (qsizetype i = 1; i < files.size(); ++i)
            sql += QStringLiteral(", disk = N") + Q(files[i]);
        TfrmObject *c = Connection();
        TFDQuery *q = c->OpenSQL(sql);
        QList<TBackupFileRow> rows;
        for (; !q->Eof(); q->Next())
            rows.append({q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString()});
        q->Close();
        // The present paths are collected before the grid is resized; RestoreTargetFiles falls
        // back on them for files it has no proposal for.
        QStringList previous;
        for (int r = 1; r < grdDatabaseFile->RowCount(); ++r)
            previous << grdDatabaseFile->Cells(1, r);
        const QStringList targets =
            RestoreTargetFiles(ReadBackupDirectory(c), cmbDatabase->currentText(), rows, previous);
        grdDatabaseFile->SetRowCount(std::max<int>(2, int(rows.size()) + 1));
        m_fileListKey = FileListKey();
        // Rebuilt in step with the grid, entry i for grid row i + 1. Request pairs them again so
        // RestoreScript can tell a changed path from the backup's own.
        m_originals.clear();
        for (int i = 0; i < rows.size(); ++i) {
            grdDatabaseFile->SetRows(i + 1, {rows[i].Logical, targets[i]});
            m_originals << rows[i].Physical;
        }
    } catch (const std::exception &) {
        // The file grid keeps its earlier rows.
    }
}

void TfrmRestore::cmbDatabaseChange()
{
    // The proposals follow the target's name once a backup is named.
    if (!grdBackupFile->IsNull(0, 0))
        LoadFileList();
}

// With no backup file named the key cannot equal a stored one, so opening the options page then
// leads through LoadFileList back to the selection page.
void TfrmRestore::pagRestoreChange()
{
    // Showing the page again reads nothing new: target files typed there
    // stay until the backup files or the target change.
    if (pagRestore->currentWidget() == tabOption && FileListKey() != m_fileListKey)
        LoadFileList();
}

// The state the file grid was read for: a.bak and b.bak for Sales give the three lines "a.bak",
// "b.bak" and "Sales". Blank rows are dropped, so adding an empty row does not count as a change.
QString TfrmRestore::FileListKey() const
{
    return NonEmptyTrimmed(grdBackupFile->Cols(0)).join(QLatin1Char('\n')) + QLatin1Char('\n')
           + cmbDatabase->currentText();
}

void TfrmRestore::rdoRestoreTypeClick()
{
    // A file restore cannot stand by read-only.
    if (rdoRestoreType->ItemIndex() == rkFiles) {
        // ApplyState follows so that a standby path entered before is cleared and its controls are
        // disabled along with the changed state.
        rdoRestoreState->SetItemIndex(rsRecovery);
        ApplyState();
    }
    LoadBackupSets();
}

// Brings the standby controls into line with the chosen state. Clearing the path when standby is
// not chosen keeps an old one out of the next request.
void TfrmRestore::ApplyState()
{
    const bool standby = rdoRestoreState->ItemIndex() == rsStandby;
    if (!standby)
        txtStandbyFile->clear();
    txtStandbyFile->setEnabled(standby);
    btnStandbyFile->setEnabled(standby);
}

// A path in the server's backup directory named for the target, for Sales the file
// ROLLBACK_UNDO_Sales.bak. The directory is asked for anew each time, as the connection may have
// changed.
QString TfrmRestore::StandbyProposal()
{
    return JoinServerPath(ReadBackupDirectory(Connection()), QStringLiteral("ROLLBACK_UNDO_")
                                                                 + cmbDatabase->currentText().trimmed()
                                                                 + QStringLiteral(".bak"));
}

void TfrmRestore::rdoRestoreStateClick()
{
    if (rdoRestoreState->ItemIndex() == rsStandby && rdoRestoreType->ItemIndex() == rkFiles) {
        EditorServices().Message(
            QStringLiteral("ファイル・グループの復元において、このオプションを指定することはできません。"),
            MB_ICONINFORMATION);
        // The state is corrected before ApplyState and the test below read it, so a refused
        // standby leaves the edit empty and disabled.
        rdoRestoreState->SetItemIndex(rsRecovery);
    }
    ApplyState();
    if (rdoRestoreState->ItemIndex() == rsStandby)
        txtStandbyFile->setText(StandbyProposal());
}

void TfrmRestore::btnStandbyFileClick()
{
    // A helper for a server on this machine; the edit takes typed paths.
    const QString proposal = StandbyProposal();
    QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("スタンバイファイルの保存"), MakeUniqueFileName(proposal),
        FileDialogFilters(QStringLiteral("バックアップファイル(*.bak)|*.bak")).join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return;
    // The server writes the standby file over an existing one.
    chosen = CompleteSaveFileName(chosen, QStringLiteral(".bak"));
    // An empty name here ends the choice too, and the edit keeps its path.
    if (chosen.isEmpty())
        return;
    txtStandbyFile->setText(chosen);
}

// Adds a blank row at the end. The reload after it ticks the listed sets again, and while no file
// is named it aborts with the new row already in place.
void TfrmRestore::btnColInsertClick()
{
    grdBackupFile->SetRowCount(grdBackupFile->RowCount() + 1);
    LoadBackupSets();
}

void TfrmRestore::btnColDeleteClick()
{
    DeleteFileRow(grdBackupFile);
    LoadBackupSets();
}

// The backup paths belong to the server, so after a switch the same files are read again through
// the new connection. If the switch did not take place, caption and grids stay.
void TfrmRestore::cmbConnectionSelect()
{
    if (!SwitchToChosenConnection())
        return;
    CaptionConnection(QStringLiteral("復元"));
    LoadBackupSets();
}

// Takes the controls as they stand into one value, without checking them; btnExecClick and
// RestoreScript do that.
TRestoreRequest TfrmRestore::Request() const
{
    TRestoreRequest r;
    r.Target = cmbDatabase->currentText();
    // The connection window's database, a backup's own name or one of the
    // list: the database of that name, whatever it looks like.
    r.TargetFromCatalogue = DatabaseFromCatalogue(r.Target);
    r.Kind = rdoRestoreType->ItemIndex();
    r.BackupFiles = grdBackupFile->Cols(0);
    // Ticked sets in grid order, which is the order of the backup's headers. RestoreScript gives
    // the chosen state to the last of them, so this order decides which set finishes the restore.
    for (int row = 1; row < grdBackupSet->RowCount(); ++row)
        if (grdBackupSet->Checked(bsCheck, row) && !grdBackupSet->IsNull(bsPosition, row))
            r.Positions << grdBackupSet->Cells(bsPosition, row).trimmed();
    for (int row = 1; row < grdDatabaseFile->RowCount(); ++row)
        r.Files.append({grdDatabaseFile->Cells(0, row), grdDatabaseFile->Cells(1, row), m_originals.value(row - 1)});
    r.State = rdoRestoreState->ItemIndex();
    r.Standby = txtStandbyFile->text();
    r.Replace = chkOverWrite->isChecked();
    return r;
}

// Checks the request, asks before an overwrite, and then previews and runs the script. Each failed
// check ends in Abort, so the later steps can rely on the earlier ones.
void TfrmRestore::btnExecClick()
{
    // An edit still open and a target just typed must take effect before Request reads the
    // controls.
    ExitActiveControl();
    DatabaseTyped->Flush();
    // The page is brought to the front before the focus is set, because a control on a hidden page
    // cannot take it.
    auto refuse = [this](const QString &text, int icon, QWidget *page, QWidget *focus) {
        EditorServices().Message(text, icon);
        pagRestore->setCurrentWidget(page);
        focus->setFocus();
        Abort();
    };
    const TRestoreRequest r = Request();
    if (NonEmptyTrimmed(r.BackupFiles).isEmpty())
        refuse(QStringLiteral("バックアップファイルを1つ以上指定してください。"), MB_ICONINFORMATION, tabSelect,
               grdBackupFile);
    if (r.Target.trimmed().isEmpty())
        refuse(QStringLiteral("復元先データベースを選択または入力して下さい。"), MB_ICONWARNING, tabSelect,
               cmbDatabase);
    if (r.State == rsStandby && r.Standby.isEmpty())
        refuse(QStringLiteral("スタンバイファイルを指定して下さい。"), MB_ICONWARNING, tabOption, txtStandbyFile);
    bool anySet = false;
    for (int row = 1; row < grdBackupSet->RowCount(); ++row)
        anySet = anySet || !grdBackupSet->IsNull(bsName, row);
    if (!grdBackupSet->isEnabled() || !anySet) {
        grdBackupSet->setEnabled(false);
        refuse(QStringLiteral("復元可能なバックアップセットがありません。"), MB_ICONINFORMATION, tabSelect,
               cmbDatabase);
    }
    if (r.Positions.isEmpty())
        refuse(QStringLiteral("復元するバックアップセットを1つ以上指定して下さい。"), MB_ICONINFORMATION, tabSelect,
               grdBackupSet);
    TfrmObject *c = Connection();
    // Just the final state counts: the NORECOVERY that RestoreScript gives the earlier sets is
    // lifted by the last one. Ending in it would leave the connection's own database unusable.
    if (r.State == rsNoRecovery
        && r.Target.trimmed().compare(c->dmSQLServer->DataBase().trimmed(), Qt::CaseInsensitive) == 0)
        refuse(QStringLiteral("接続時に選択したDBに対し使用不可状態にすることができません。"), MB_ICONWARNING,
               tabOption, rdoRestoreState);

    if (r.Replace) {
        // REPLACE lets another database's backup over the target without the
        // server's question: this is it, No the default.
        QStringList sources;
        // The same test as in Request, so the question speaks of exactly the sets that will be
        // restored.
        for (int row = 1; row < grdBackupSet->RowCount(); ++row)
            if (grdBackupSet->Checked(bsCheck, row) && !grdBackupSet->IsNull(bsPosition, row))
                sources << grdBackupSet->Cells(bsDatabase, row).trimmed();
        const QString target = r.Target.trimmed();
        if (EditorServices().Message(
                RestoreReplaceQuestion(target, NonEmptyTrimmed(sources), RestoreTargetExists(c, target)),
                MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
            != IDYES)
            return;
    }

    // Throws on a bad position, thus before the preview opens or anything runs.
    QStringList sql = RestoreScript(r);
    // RESTORE refuses a transaction: none begins again until the preview
    // and the run have ended.
    {
        const TCommitFirst first(SessionConnection(c));
        // The script runs only when the preview was confirmed; the tree below is shown either way.
        if (EditorServices().Preview(sql, QString(), QString(), r.Target))
            EditorServices().Execute(c, sql);
    }
    c->ShowTree();
    if (zkMainForm)
        zkMainForm->SetDefMessage();
}
