#pragma once

#include "core/zkwaitcursor.h"
#include "controls/zkcomctrls.h"

#include <functional>

class TfrmObject;

// The frame of a command over the object list's selected items: the wait
// cursor, the list's change event detached (deselecting each processed item
// must not run the selection handling) and an ESC from before forgotten;
// at the end, however it ends, the status bar's default text, the change
// event back and the cursor restored.
class TListLoopGuard
{
public:
    explicit TListLoopGuard(TfrmObject *form);
    ~TListLoopGuard();
    TListLoopGuard(const TListLoopGuard &) = delete;
    TListLoopGuard &operator=(const TListLoopGuard &) = delete;

private:
    TSQLWaitCursor m_wait;
    TfrmObject *m_form;
};

// How far a loop over the selection got: the items selected when it began,
// those `work` was done with (deselected), and whether ESC ended it.
struct TSelectionReach
{
    int Total = 0;
    int Reached = 0;
    bool Escaped = false;
};

// The loop of a command over the list's selected items, inside its
// TListLoopGuard: in list order until ESC, the progress in the status bar,
// each item deselected once `work` is done with it (a raise ends the loop
// with the item still selected). With `scroll` each item is scrolled into
// view first. `reach`, when given, follows the loop, a raise's end too.
TSelectionReach ForEachSelectedItem(TfrmObject *form, bool scroll,
                                    const std::function<void(int item, const TzkListItem &listed)> &work,
                                    TSelectionReach *reach = nullptr);

// The stop of such a loop: 「ESC キーにより中断しました。N 件中 M 件を<did>。
// 残りの K 件は<notDone>。」 (`did` 「開きました」, `notDone` 「開いていません」).
QString SelectionStopLine(int total, int done, const QString &did, const QString &notDone);
// SelectionStopLine, and when the key came while an item was worked on
// (`stoppedAt`: its name; its work is not among the done), that item
// under 「中止したオブジェクト：」.
QString SelectionStopText(int total, int done, const QString &did, const QString &notDone,
                          const QString &stoppedAt = QString());

// A loop whose items each open a window: an ESC stop or a failure that ends
// it early says how far it got (a failure with its message, as the error
// display shows it); the silent abort stays silent.
void OpenOverSelection(TfrmObject *form, bool scroll, const QString &did, const QString &notDone,
                       const std::function<void(int item, const TzkListItem &listed)> &work);
