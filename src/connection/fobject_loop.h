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

// The loop of a command over the list's selected items, inside its
// TListLoopGuard: in list order until ESC, the progress in the status bar,
// each item deselected once `work` is done with it (a raise ends the loop
// with the item still selected). With `scroll` each item is scrolled into
// view first.
void ForEachSelectedItem(TfrmObject *form, bool scroll,
                         const std::function<void(int item, const TzkListItem &listed)> &work);
