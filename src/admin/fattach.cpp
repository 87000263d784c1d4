/*
 * Attaches a database from its primary data file: the path given is sent to the server, which
 * answers with the database name and the files recorded in it, and these fill an editable grid.
 * ReadPrimaryFile does that reading, reached through the browse button or by leaving the path
 * edit, and AttachFileProposals adapts the recorded paths to where the chosen file lies. Running
 * the command takes the files from the grid, not from the server's answer, so the user's
 * corrections count. The free functions touch no window and no connection. m_readPath links the
 * steps by remembering which path was last sent to the server.
 */
#include "admin/fattach.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

QString AttachFileKind(const QString &fileName)
{
    // Without a dot lastIndexOf gives -1 and ext becomes the whole text, which is why the next
    // test returns before ext is used. A dot in a folder alone does no harm: "C:\a.b\data" yields
    // ".B\DATA", which matches no kind.
    const QString ext = fileName.mid(fileName.lastIndexOf(QLatin1Char('.'))).toUpper();
    if (!fileName.contains(QLatin1Char('.')))
        return QString();
    if (ext == QLatin1String(".MDF") || ext == QLatin1String(".NDF"))
        return QStringLiteral("DATA");
    if (ext == QLatin1String(".LDF"))
        return QStringLiteral("LOG");
    return QString();
}

// With chosen "E:\new\db.mdf" and recorded "D:\old\db.mdf" and "D:\old\db_log.ldf", primary 0, the
// result is "E:\new\db.mdf" and "E:\new\db_log.ldf".
QStringList AttachFileProposals(const QString &chosen, const QStringList &recorded, int primary)
{
    QStringList files = recorded;
    // An index outside the list returns the recorded paths untouched. This also covers an empty
    // list, for which ReadPrimaryFile passes 0.
    if (primary < 0 || primary >= files.size())
        return files;
    files[primary] = chosen;
    // Folders compared as the server's file system would: without case, with
    // either separator.
    auto folderKey = [](const QString &path) {
        QString folder = ServerFolderOf(path);
        return folder.replace(QLatin1Char('/'), QLatin1Char('\\')).toLower();
    };
    const QString folder = ServerFolderOf(chosen);
    // A chosen path without a folder gives no place to move the others to, so they keep their
    // recorded paths.
    if (folder.isEmpty() || folderKey(chosen) == folderKey(recorded[primary]))
        return files;
    for (int i = 0; i < files.size(); ++i) {
        // ServerFolderOf includes the trailing separator, so what follows its length is the bare
        // file name. An entry with no name after the folder stays as recorded.
        const QString name = recorded[i].mid(ServerFolderOf(recorded[i]).size());
        if (i != primary && !name.isEmpty())
            files[i] = JoinServerPath(folder, name);
    }
    return files;
}

QString AttachScript(const QString &database, const QStringList &files)
{
    QString sql = QStringLiteral("sp_attach_db N") + QuoteSQLStr(database);
    for (const QString &f : NonEmptyTrimmed(files))
        sql += QStringLiteral(",N") + QuoteSQLStr(f);
    return sql;
}

TfrmAttach *TfrmAttach::ShowWindow(TfrmObject *AOwner)
{
    // CreateTool raises EAbort for a null owner or an open window of the same caption, so w is a
    // new window here.
    auto *w = CreateTool<TfrmAttach>(AOwner, QStringLiteral("アタッチ"));
    w->ShowMDIChild();
    return w;
}

TfrmAttach::TfrmAttach(TfrmObject *AOwner)
    : TfrmAdminTool(AOwner, QStringLiteral("STORAGE"))
{
    setObjectName(QStringLiteral("frmAttach"));
    setProperty("HelpContext", 10500);
    setWindowTitle(QStringLiteral("アタッチ"));
    resize(693, 347);
    QVBoxLayout *root = BuildFrame();

    pnlAttach = new QWidget(this);
    pnlAttach->setObjectName(QStringLiteral("pnlAttach"));
    auto *grid = new QGridLayout(pnlAttach);
    grid->setContentsMargins(8, 6, 8, 6);
    txtMdfFile = new TzkStrEdit(pnlAttach);
    txtMdfFile->setObjectName(QStringLiteral("txtMdfFile"));
    btnMDFFile = new QToolButton(pnlAttach);
    btnMDFFile->setObjectName(QStringLiteral("btnMDFFile"));
    btnMDFFile->setText(QStringLiteral("..."));
    btnMDFFile->setFixedSize(24, 24);
    txtdatabase = new TzkStrEdit(pnlAttach);
    txtdatabase->setObjectName(QStringLiteral("txtdatabase"));
    txtdatabase->setFixedWidth(217);
    grid->addWidget(new QLabel(QStringLiteral("MDFファイル"), pnlAttach), 0, 0);
    grid->addWidget(txtMdfFile, 0, 1);
    grid->addWidget(btnMDFFile, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("データベース名"), pnlAttach), 1, 0);
    grid->addWidget(txtdatabase, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    root->addWidget(pnlAttach);

    grdFile = new TzkStringGrid(this);
    grdFile->setObjectName(QStringLiteral("grdFile"));
    grdFile->SetFixedCols(0);
    grdFile->SetColCount(2);
    grdFile->SetRowCount(2);
    grdFile->SetHeader({QStringLiteral("ファイル名"), QStringLiteral("ファイルの種類")});
    grdFile->SetColWidths(0, 547);
    grdFile->SetColWidths(1, 142);
    grdFile->SetOptions(grdFile->Options() | goEditing | goColSizing | goTabs);
    root->addWidget(grdFile, 1);
    // The kind column keeps its width; the file names take the rest.
    StretchColumn(grdFile, 0);

    InitForm();
    CreateTaskButton();
    SetIcon(1);

    // The button starts disabled because the path edit is empty; from then on textChanged keeps it
    // in step with the text.
    btnExec->setEnabled(false);
    connect(txtMdfFile, &QLineEdit::textChanged, this,
            [this](const QString &text) { btnExec->setEnabled(!text.isEmpty()); });
    // Handlers go through RunSafely because Qt does not support exceptions that leave a slot, and
    // the server calls in them can raise.
    connect(txtMdfFile, &QLineEdit::editingFinished, this, [this] { RunSafely([this] { txtMdfFileExit(); }); });
    connect(btnMDFFile, &QToolButton::clicked, this, [this] { RunSafely([this] { btnMDFFileClick(); }); });
    connect(btnExec, &QToolButton::clicked, this, [this] { RunSafely([this] { actExecExecute(); }); });
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
}

void TfrmAttach::ReadPrimaryFile()
{
    TfrmObject *c = Connection();
    const QString path = txtMdfFile->text().trimmed();
    if (!c || path.isEmpty())
        return;
    // Remembered before the queries run, so a path the server rejects is not sent again each time
    // the edit loses focus.
    m_readPath = path;
    // A name already in the edit is kept; the server is asked for one just when the edit is empty.
    if (txtdatabase->IsNull()) {
        TFDQuery *q = c->OpenSQL(QStringLiteral("dbcc checkprimaryfile (:FILE , 2)"), {path});
        for (; !q->Eof(); q->Next())
            if (q->Fields(0)->AsString().trimmed() == QLatin1String("Database name"))
                txtdatabase->setText(q->Fields(1)->AsString().trimmed());
        q->Close();
    }
    grdFile->Clear();
    // The server's own list, as the server sees its files: nothing is
    // looked up on this computer. It names the files where they were when
    // the database was detached; the primary one is the file chosen here.
    TFDQuery *q = c->OpenSQL(QStringLiteral("dbcc checkprimaryfile (:FILE , 3)"), {path});
    QStringList recorded;
    int primary = -1;
    for (; !q->Eof(); q->Next()) {
        // The primary file is the first row with file id 1 in the second column. The index is
        // taken before the row is appended, so it points at that row's entry.
        if (primary < 0 && q->FieldCount() > 1 && q->Fields(1)->AsString().trimmed() == QLatin1String("1"))
            primary = int(recorded.size());
        // A row with too few columns still adds an empty entry, which keeps the list and the index
        // of the primary file aligned.
        recorded << (q->FieldCount() > 3 ? q->Fields(3)->AsString().trimmed() : QString());
    }
    q->Close();
    // When no row has id 1, the first one is treated as the primary file.
    const QStringList files = AttachFileProposals(path, recorded, primary < 0 ? 0 : primary);
    for (int row = 1; row <= files.size(); ++row) {
        // Row 0 is the header, so file n goes to row n and needs n + 1 rows. The count grows here
        // but never shrinks.
        grdFile->SetRowCount(std::max(grdFile->RowCount(), row + 1));
        grdFile->SetRows(row, {files[row - 1], AttachFileKind(files[row - 1])});
    }
}

void TfrmAttach::txtMdfFileExit()
{
    // editingFinished comes on Enter as well as on leaving the edit; the comparison keeps the
    // second signal from repeating the queries and from overwriting edits made in the grid.
    if (txtMdfFile->text().trimmed() != m_readPath)
        ReadPrimaryFile();
}

void TfrmAttach::btnMDFFileClick()
{
    // Browses this computer: of use for a server on this machine only.
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), txtMdfFile->text(),
        FileDialogFilters(QStringLiteral("MDFファイル(*.mdf)|*.mdf|すべてのファイル(*.*)|*.*"))
            .join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return;
    txtMdfFile->setText(chosen);
    // setText does not emit editingFinished, so the read is started here. It runs even when the
    // same file is chosen again.
    ReadPrimaryFile();
}

void TfrmAttach::actExecExecute()
{
    ExitActiveControl();
    if (txtdatabase->text().trimmed().isEmpty()) {
        EditorServices().Message(QStringLiteral("データベース名を入力して下さい。"), MB_ICONWARNING);
        txtdatabase->setFocus();
        return;
    }
    QStringList files;
    for (int row = 1; row < grdFile->RowCount(); ++row)
        files << grdFile->Cells(0, row);
    // A data file and a log make two names at least. Blank rows are dropped the same way
    // AttachScript drops them, so the count is that of the statement.
    if (NonEmptyTrimmed(files).size() < 2) {
        EditorServices().Message(QStringLiteral("ファイルを入力して下さい。"), MB_ICONWARNING);
        grdFile->setFocus();
        return;
    }
    TfrmObject *c = Connection();
    // sp_attach_db cannot run inside a transaction, so the open one is committed first.
    CommitOpenTransaction(c);
    struct Restart
    {
        TfrmObject *owner;
        // The destructor runs on success and when ExecuteSQL raises, so the automatic transaction
        // is started again either way.
        ~Restart()
        {
            StartAutoTransaction(owner);
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restart{c};
    c->ExecuteSQL(AttachScript(txtdatabase->text(), files));
    EditorServices().Message(QStringLiteral("アタッチを実行しました。"), MB_OK);
    c->ShowTree();
    // Reached after a successful attach; an error above leaves the stored folder as it was.
    AttachOption.Path = ServerFolderOf(txtMdfFile->text().trimmed());
    StoreSettingsTold();
}

void TfrmAttach::cmbConnectionChange()
{
    // Without a connection to move to, the menu and the caption stay as they are.
    if (!SwitchToChosenConnection())
        return;
    if (zkMainForm)
        zkMainForm->MenuUpdate();
    CaptionConnection(QStringLiteral("アタッチ"));
}
