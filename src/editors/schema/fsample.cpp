/*
 * Shows a sample SQL text in a separate window that belongs to one source editor. ShowWindow is
 * the way in: it takes the viewer kept in the owner's SampleWindow or builds one, picks the file
 * under DataPath by object type and server family, and loads the text afresh at each call.
 * LoadLayout runs just once per viewer, after the constructor, while the destructor stores the
 * layout and clears SampleWindow, the pointer that editor and viewer share. InstallSampleFiles
 * works apart from the window and fills the folder that ShowWindow reads.
 */
#include "editors/schema/fsample.h"

#include "connection/fobject.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "platform/encoding/textencoding.h"
#include "platform/fonts/fontmap.h"
#include "sqleditor/zkmemo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\SAMPLE");
const QString kSampleFolder = QStringLiteral("sample/");

// These numbers are written to the registry by SaveLayout, so changing them would change the
// meaning of layouts already stored.
enum { kStateNormal = 0, kStateMinimized = 1, kStateMaximized = 2 };

QIcon mainImage(int index)
{
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    return images ? images->Icon(index) : QIcon();
}

// Minimized is tested first because a window can carry both flags: a maximized window that was
// then minimized is stored as 2's neighbour 1, which LoadLayout turns into a normal window.
int stateOf(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return kStateMinimized;
    if (state & Qt::WindowMaximized)
        return kStateMaximized;
    return kStateNormal;
}

} // namespace

// Type 52 gives the function sample and any other number the procedure one: (52, true) yields
// "sample/function_azure.sql", (51, false) yields "sample/procedure.sql".
QString SampleFileName(int objectType, bool azure)
{
    const QString kind = objectType == 52 ? QStringLiteral("function") : QStringLiteral("procedure");
    return kSampleFolder + kind + (azure ? QStringLiteral("_azure.sql") : QStringLiteral(".sql"));
}

// File names are appended straight to `from`, so it must end with a separator. An empty DataPath
// stops the copy, as the target would otherwise be relative to the working directory.
void InstallSampleFiles(const QString &from)
{
    if (DataPath.isEmpty())
        return;
    const QString target = DataPath + kSampleFolder;
    for (const int kind : {51, 52}) {
        for (const bool azure : {false, true}) {
            const QString name = QFileInfo(SampleFileName(kind, azure)).fileName();
            const QString source = from + name;
            // Tested before the folder is made, so a run with nothing to copy creates no folder.
            if (QFileInfo::exists(target + name) || !QFileInfo::exists(source))
                continue;
            // A folder that cannot be made leaves the viewer to say the file
            // is missing.
            QDir().mkpath(target);
            QFile::copy(source, target + name);
        }
    }
}

TfrmSample::TfrmSample(TfrmSource *owner)
    : TzkForm(owner)
    , m_source(owner)
{
    setObjectName(QStringLiteral("frmSample"));
    // Qt::Window keeps the viewer a top-level window although it is given an owner.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("サンプル"));
    resize(671, 477);

    pnlSample = new QWidget(this);
    pnlSample->setObjectName(QStringLiteral("pnlSample"));
    tolCmd = new QWidget(pnlSample);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExit = new QToolButton(tolCmd);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setText(QStringLiteral("終了(&X)"));
    btnExit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnExit->setAutoRaise(true);
    btnExit->setFixedWidth(78);
    auto *bar = new QHBoxLayout(tolCmd);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addWidget(btnExit);
    bar->addStretch(1);

    txtSample = new TzkMemo(pnlSample);
    txtSample->setObjectName(QStringLiteral("txtSample"));

    auto *panel = new QVBoxLayout(pnlSample);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    panel->addWidget(tolCmd);
    panel->addWidget(txtSample, 1);
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(pnlSample);

    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    InitForm();
    // The editor settings reach every editor of a form: the sample keeps a
    // plain page of fixed-pitch text under them.
    txtSample->SetReadOnly(true);
    txtSample->Leftbar()->SetVisible(false);
    txtSample->Ruler()->SetVisible(false);
    TFont font = txtSample->Font();
    font.setFamily(FontMap::substitute(QStringLiteral("ＭＳ ゴシック")));
    txtSample->SetFont(font);
}

// Also runs when ShowWindow deletes the viewer. Unless SampleWindow is cleared here, the next
// ShowWindow would use a deleted object.
TfrmSample::~TfrmSample()
{
    SaveLayout();
    if (m_source && m_source->SampleWindow == this)
        m_source->SampleWindow = nullptr;
}

int TfrmSample::ShowWindow(TfrmSource *AOwner, int ObjectType)
{
    TfrmSample *viewer = AOwner->SampleWindow;
    if (!viewer) {
        viewer = new TfrmSample(AOwner);
        AOwner->SampleWindow = viewer;
        viewer->SetIcon(99);
        viewer->setWindowTitle(ObjTypeToName(ObjectType) + QStringLiteral(" - サンプル"));
        viewer->btnExit->setIcon(mainImage(42));
        viewer->LoadLayout();
    }
    // An owner without a connection gets the sample for the ordinary server.
    const bool azure = AOwner->Connection() && AOwner->Connection()->IsAzure;
    const QString file = DataPath + SampleFileName(ObjectType, azure);
    if (!QFileInfo(file).isFile()) {
        EditorServices().Message(QStringLiteral("ファイルが見つかりません。"), MB_OK | MB_ICONWARNING);
        // This ends a reused viewer as well as a new one, and the destructor resets the owner's
        // pointer.
        delete viewer;
        return 0;
    }
    TEditorStrings *lines = viewer->txtSample->Lines();
    lines->BeginUpdate();
    lines->Clear();
    // A byte-order mark wins over the option: the shipped UTF-8 files read
    // right under any encoding.
    lines->SetTextStr(ReadTextFile(file, GetFileEncoding()));
    lines->EndUpdate();
    viewer->txtSample->SetModified(false);
    viewer->txtSample->EMEmptyUndoBuffer();
    // A viewer the user minimized comes back to be seen.
    viewer->setWindowState(viewer->windowState() & ~Qt::WindowMinimized);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return 1;
}

void TfrmSample::LoadLayout()
{
    const QPoint cursor = QCursor::pos();
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true)) {
        PlaceForm(this, -1, -1);
        return;
    }
    int state = reg.GetInteger(QStringLiteral("WindowState"), kStateNormal);
    // A viewer is never opened minimized.
    if (state != kStateMaximized)
        state = kStateNormal;
    if (state == kStateMaximized) {
        PlaceForm(this, -1, -1);
        setWindowState(Qt::WindowMaximized);
        return;
    }
    // Next to the cursor, its caption bar under it; the stored place is
    // not read.
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // With nothing stored yet, the current size stays, which is the constructor's 671 by 477.
    resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    // Top comes before left here: with the cursor at x 500, y 300 and a caption of 30, the window
    // is placed at top 270, left 470.
    PlaceForm(this, cursor.y() - caption, cursor.x() - caption);
}

void TfrmSample::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    const int state = stateOf(windowState());
    reg.WriteInteger(QStringLiteral("WindowState"), state);
    // A maximized or minimized window stores its state alone, so the last normal place and size
    // stay in the registry.
    if (state != kStateNormal)
        return;
    reg.WriteInteger(QStringLiteral("Left"), x());
    reg.WriteInteger(QStringLiteral("Top"), y());
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
}

void TfrmSample::btnExitClick()
{
    Close();
}
