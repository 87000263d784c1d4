// The connection window's object source search: the objects whose generated
// DDL holds a text stay in the object list.

#include "connection/fgrep.h"
#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

constexpr int kIndex = 46;

} // namespace

bool GrepCandidates(TfrmObject *form, const QList<TGrepCandidate> &candidates, const QString &word, bool CharCase,
                    const TScriptOption &options, const std::function<void(const TzkListItem &item)> &hit)
{
    // One sink for the whole search: its text keeps its buffer between
    // candidates, so memory stays that of the largest script.
    TMemoryScriptSink sink;
    const int total = int(candidates.size());
    int counter = 0;
    for (const TGrepCandidate &candidate : candidates) {
        if (IsEscapePressed())
            return false;
        ++counter;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(counter, total);
        const TzkListItem &item = candidate.Item;
        int kind = ObjTypeFromName(item.SubItem(2));
        if (kind < 0)
            kind = item.ImageIndex;
        sink.Text.resize(0);
        // A generator's failure finds nothing; a failure because ESC
        // cancelled its statement ends the search.
        if (!form->OutputScript(kind, item.SubItem(0), item.SubItem(1), item.Caption, sink, QString(), QString(), false,
                                candidate.IndexTable, nullptr, &options)
            && IsEscapePressed())
            return false;
        if (GrepHit(sink.Text, word, CharCase))
            hit(item);
    }
    return true;
}

void TfrmObject::actGrepExecute()
{
    // Only for the connection window the user works in: its key must not
    // act from behind another MDI child or a tool window.
    if (!zkMainForm || QApplication::activeWindow() != zkMainForm->Window() || !MDIFrame()
        || zkMainForm->MDIClient()->activeSubWindow() != MDIFrame())
        return;

    QString word = cmbFind->currentText();
    int mode = lstObject->SelCount() == 0 ? 1 : 0;
    bool charCase = false;
    if (!TfrmGrep::ShowWindow(word, mode, charCase) || word.isEmpty())
        return;

    // Table scripts without their rows; the user's record stays as it is.
    TScriptOption options(ScriptOption);
    options.Insert = false;

    // The tree's change event stays away for the whole search, a pending
    // one included: it would reload the list under the search or wipe its
    // hits afterwards.
    struct TreeGuard
    {
        TfrmObject *form;
        explicit TreeGuard(TfrmObject *f)
            : form(f)
        {
            form->lstTree->OnChange = nullptr;
            form->lstTree->CancelChange();
        }
        ~TreeGuard()
        {
            form->m_grepAll = false;
            form->lstTree->CancelChange();
            form->lstTree->OnChange = [f = form](TzkTreeNode *) { f->lstTreeChange(); };
        }
    } treeGuard(this);
    TSQLWaitCursor wait;

    if (mode == 3) {
        lstTree->SetSelected(lstTree->TopItem(0));
        lstTree->CancelChange();
        m_grepAll = true;
    }
    if (mode >= 2) {
        ShowObject(true);
        m_grepAll = false;
        // ESC during the reload ends the search too, not only the fill.
        if (IsEscapePressed())
            return;
    }

    QList<TGrepCandidate> candidates;
    for (int i = 0; i < lstObject->ItemCount(); ++i) {
        if (mode == 0 && !lstObject->IsSelected(i))
            continue;
        TGrepCandidate candidate;
        candidate.Item = lstObject->Item(i);
        if (candidate.Item.ImageIndex == kIndex)
            candidate.IndexTable = IndexTableOf(i);
        candidates << candidate;
    }
    if (candidates.isEmpty())
        return;

    TListLoopGuard guard(this);
    lstObject->ClearItems();
    const bool completed = GrepCandidates(this, candidates, word, charCase, options,
                                          [this](const TzkListItem &item) { lstObject->AddItem(item); });
    if (completed)
        ShowAppMessage(QStringLiteral("検索を完了しました。"), MB_ICONINFORMATION);
}
