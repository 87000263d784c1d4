/*
 * Collects facts about the program, its linked tools, the operating system and PATH into a plain
 * text report and shows it in a modal dialog. TfrmSupport::ShowWindow drives this: it creates the
 * dialog, gathers the sources for the dialog's connection, has BuildSupportReport turn them into
 * lines and hands these to the memo. Gathering stores the machine queries as functions that run
 * while the lines are built, where a failure can be caught. From then on the memo's text is the
 * one source for saving, copying and printing, so all three give out what the user sees.
 */
#include "mainwindow/fsupport.h"
#include "mainwindow/fmain.h"

#include "controls/fprint.h"
#include "core/dsqlserver.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"
#include "platform/sysinfo/sysinfo.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kUnknown = QStringLiteral("Unknown");
const QString kTitle = QStringLiteral("サポート情報");

// Zero or less gives kUnknown. 8191.6 gives "8192 MB", while 0.3 rounds to 0 and gives " MB"
// without a number.
QString memoryText(double mb)
{
    if (mb > 0) {
        const qint64 rounded = qRound64(mb);
        // "#" shows nothing for a value that rounds to zero.
        return (rounded > 0 ? QString::number(rounded) : QString()) + QStringLiteral(" MB");
    }
    return kUnknown;
}

} // namespace

TSupportSources CurrentSupportSources(TzkConnectionWindow *connection)
{
    // The plain fields are read here, so an exception from one of them leaves this function. The
    // function fields are stored uncalled and run later under the guards of BuildSupportReport.
    TSupportSources s;
    s.ProgramPath = QCoreApplication::applicationFilePath();
    s.ExeBitness = GetExeBitness(s.ProgramPath);
    // Without a connection DriverName stays nullopt and the report says so. A connection that has
    // no dmSQLServer gives an empty string instead, which shows as a label without a value.
    if (connection)
        s.DriverName = connection->dmSQLServer ? connection->dmSQLServer->GetSQLDriverName() : QString();
    s.MsExe = ClientToolPath();
    s.DtsExe = zkOption.DTS_EXE;
    s.SpfExe = zkOption.SPF_EXE;
    s.ProductName = GetWindowsProductName;
    s.VersionText = GetWindowsVersionText;
    s.UserGroupName = GetUserGroupName;
    s.UacStateText = GetUacStateText;
    s.PhysicalMemoryMB = GetPhysicalMemoryMB;
    // nullopt is kept for a missing variable, an empty string for one that is set but empty. The
    // report shows both as one label line without a path.
    if (qEnvironmentVariableIsSet("PATH"))
        s.Path = qEnvironmentVariable("PATH");
    return s;
}

QStringList BuildSupportReport(const TSupportSources &s)
{
    QStringList lines;
    lines << QStringLiteral("【Zekalon情報】") << QStringLiteral("  バージョン         : 25 (x64)")
          << QStringLiteral("　ビット数           : ") + s.ExeBitness
          // Linux paths are case-sensitive: the path is shown as it is.
          << QStringLiteral("  プログラムのパス   : ") + s.ProgramPath
          << (s.DriverName ? QStringLiteral("  DriverName         : ") + *s.DriverName
                           : QStringLiteral("  DriverName         : 未接続のため取得できません。"))
          << QStringLiteral("\r\n【Management Studio連携実行ファイルパス】")
          << QStringLiteral("  Management Studio  : ") + s.MsExe << QStringLiteral("  SSIS(DTS)          : ") + s.DtsExe
          << QStringLiteral("  SQL Profiler       : ") + s.SpfExe << QStringLiteral("\r\n【OS情報】");

    // A failure here ends the block; the lines added so far stay.
    try {
        // The order decides what survives a failure: if VersionText(9) raises, the OS name and
        // bitness stay, while the service pack, user rights, UAC, memory and the closing empty
        // line are missing. An unset function raises too and ends the block in the same way.
        lines << QStringLiteral("  OS名               : ") + s.ProductName(kUnknown);
        lines << QStringLiteral("  OSのビット数       : ") + s.VersionText(0, kUnknown);
        lines << QStringLiteral("  OSバージョン       : ") + s.VersionText(9, kUnknown);
        lines << QStringLiteral("  OSサービスパック   : ") + s.VersionText(6, kUnknown);
        lines << QStringLiteral("  OSユーザー権限     : ") + s.UserGroupName(kUnknown);
        lines << QStringLiteral("  UAC                : ") + s.UacStateText();
        lines << QStringLiteral("  メモリ             : ") + memoryText(s.PhysicalMemoryMB());
        lines << QString();
    } catch (...) {
    }

    // Asked again under a guard of its own, so this line appears even when the block above ended
    // early.
    QString group;
    try {
        group = s.UserGroupName(kUnknown);
    } catch (...) {
        group = kUnknown;
    }
    lines << QStringLiteral("  ユーザ権限         : ") + group;

    // Split at ":" as the system's PATH is; not lower-cased, since Linux
    // paths are case-sensitive. A trailing separator gives an indent-only
    // line.
    const QStringList entries = s.Path ? s.Path->split(QLatin1Char(':')) : QStringList{QString()};
    // The label is 23 columns wide in a fixed-pitch font where a Japanese character takes two (2 +
    // 4 + 8 + 7 + 2), so the 23 blanks put further paths under the first. "/usr/bin:/bin" gives
    // two lines. The split keeps empty parts, so there is at least the label line.
    for (qsizetype i = 0; i < entries.size(); ++i)
        lines << (i == 0 ? QStringLiteral("  PATH環境変数       : ") : QString(23, QLatin1Char(' '))) + entries.at(i);
    return lines;
}

QString SaveSupportText(const QString &fileName, const QString &text)
{
    QString name = fileName;
    if (!HasKnownFileExt(name))
        name += QStringLiteral(".txt");
    // The text must come with bare "\n" line ends, as the memo returns it. "a\nb" is written as a,
    // CR LF, b, CR LF; a CR LF already in the text would turn into CR CR LF.
    QString body = text;
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    WriteTextFile(name, body + QStringLiteral("\r\n"), TEncoding::GetANSI(), false);
    return name;
}

TfrmSupport::TfrmSupport(QObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmSupport"));
    setWindowTitle(kTitle);
    // Naming the title bar hints one by one leaves out the minimise and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    CreateControls();
    InitForm();
    resize(708, 442);
}

void TfrmSupport::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tolCmd);

    // Null without a main form; the actions are then created without icons.
    TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    auto makeAction = [this, images](const char *name, const char *caption, int image) {
        auto *action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(QLatin1String(name));
        // A copy of the caption loses its access key for the tool tip: "出力(&P)" shows the tip
        // "出力", while the action keeps its text.
        QString hint = action->text();
        action->setToolTip(hint.remove(QRegularExpression(QStringLiteral("\\(&.\\)"))));
        if (images)
            action->setIcon(images->Icon(image));
        return action;
    };
    actOutput = makeAction("actOutput", "出力(&P)", 36);
    actSaveFile = makeAction("actSaveFile", "保存(&S)", 18);
    actCopy = makeAction("actCopy", "クリップボード出力(&C)", 21);
    actPrint = makeAction("actPrint", "印刷(&P)", 98);
    actExit = makeAction("actExit", "終了(&X)", 42);

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actSaveFile);
    popOutput->addAction(actCopy);
    popOutput->addAction(actPrint);

    btnOutput = new QToolButton(tolCmd);
    btnOutput->setObjectName(QStringLiteral("btnOutput"));
    btnOutput->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click on the button itself triggers actOutput, whose handler opens the menu. The arrow
    // beside it opens the same menu directly.
    btnOutput->setDefaultAction(actOutput);
    btnOutput->setMenu(popOutput);
    btnOutput->setPopupMode(QToolButton::MenuButtonPopup);
    tolCmd->addWidget(btnOutput);
    btnExit = new QToolButton(tolCmd);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnExit->setDefaultAction(actExit);
    tolCmd->addWidget(btnExit);

    txtSupport = new QPlainTextEdit(this);
    txtSupport->setObjectName(QStringLiteral("txtSupport"));
    txtSupport->setReadOnly(true);
    txtSupport->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSupport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSupport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The report's columns are padded with blanks for a font in which a Japanese character is
    // twice as wide as a Latin one. The style hint asks for another fixed-pitch font where this
    // one is missing.
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPixelSize(13);
    font.setStyleHint(QFont::Monospace);
    txtSupport->setFont(font);
    layout->addWidget(txtSupport, 1);

    connect(actOutput, &QAction::triggered, this, &TfrmSupport::actOutputExecute);
    connect(actSaveFile, &QAction::triggered, this, &TfrmSupport::actSaveFileExecute);
    connect(actCopy, &QAction::triggered, this, &TfrmSupport::actCopyExecute);
    connect(actPrint, &QAction::triggered, this, &TfrmSupport::actPrintExecute);
    connect(actExit, &QAction::triggered, this, &TfrmSupport::actExitExecute);
}

int TfrmSupport::ShowWindow()
{
    QObject *owner = zkMainForm ? static_cast<QObject *>(zkMainForm->Window()) : nullptr;
    // The form lives on the stack and ends with this call. It has to exist before the report is
    // built, since its OwnerForm supplies the connection.
    TfrmSupport form(owner);
    form.SetReport(BuildSupportReport(CurrentSupportSources(form.OwnerForm())));
    PlaceForm(&form, -1, -1);
    return form.ShowModal();
}

void TfrmSupport::SetReport(const QStringList &lines)
{
    // The headings' own CR LF become one line break each in the memo.
    QString text = lines.join(QLatin1Char('\n'));
    // Replacing after the join turns a heading's leading CR LF into an empty line above it,
    // because the join has already ended the line before.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txtSupport->setPlainText(text);
}

void TfrmSupport::actOutputExecute()
{
    btnOutput->showMenu();
}

void TfrmSupport::actSaveFileExecute()
{
    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
    dialog.setObjectName(QStringLiteral("dlgSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({QStringLiteral("テキストファイル(*.txt)"), QStringLiteral("すべてのファイル(*)")});
    if (!zkOption.FileDir.isEmpty())
        dialog.setDirectory(zkOption.FileDir);
    dialog.selectFile(QStringLiteral("ZKサポート情報.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // An empty result ends the command with nothing written.
    const QString name = CompleteSaveFileName(dialog.selectedFiles().constFirst(), QStringLiteral(".txt"));
    if (name.isEmpty())
        return;
    // An exception from here skips both the message and the change of the remembered folder.
    const QString written = SaveSupportText(name, txtSupport->toPlainText());
    ShowAppMessage(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    // Taken from the name actually written and closed with a slash: "/home/u/a.txt" leaves
    // "/home/u/" as the start folder of the next save.
    zkOption.FileDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
}

void TfrmSupport::actCopyExecute()
{
    QApplication::clipboard()->setText(txtSupport->toPlainText());
    ShowAppMessage(QStringLiteral("クリップボードに出力しました。"), MB_ICONINFORMATION);
}

void TfrmSupport::actPrintExecute()
{
    // Runs on each way out of this method, so the dialog gets the focus back also when printing
    // raises.
    const auto refocus = qScopeGuard([this] {
        activateWindow();
        txtSupport->setFocus();
    });
    const QStringList lines = txtSupport->toPlainText().split(QLatin1Char('\n'));
    // The callback holds `lines` by reference and so must have finished when this method returns.
    TfrmPrint::ShowWindow(kTitle, [&lines] {
        TfrmPrint::BeginPrint();
        // EndPrint runs once on either path: before the exception is passed on, or after the try
        // block. BeginPrint stands outside, so its own failure does not lead to EndPrint.
        try {
            TfrmPrint::PrintSource(kTitle, lines, true);
        } catch (...) {
            TfrmPrint::EndPrint();
            throw;
        }
        TfrmPrint::EndPrint();
    });
}

void TfrmSupport::actExitExecute()
{
    Close();
}
