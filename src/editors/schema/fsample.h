#pragma once

// The sample viewer: a small read-only window, staying on top, that shows
// how a stored procedure or a function is written. Its texts are files of
// the data folder ("sample/procedure.sql", ...), one per kind and per
// server family; each procedure and function editor has at most one viewer.

#include "core/zkforms.h"

#include <QString>

class QToolButton;
class TfrmSource;
class TzkMemo;

// The sample file of a kind, relative to the data folder.
QString SampleFileName(int objectType, bool azure);
// Puts the shipped sample files of `from` (the program's "sample/" folder)
// into the data folder's "sample/", as an installer would: a file already
// there, the user's own, is never replaced.
void InstallSampleFiles(const QString &from);

class TfrmSample : public TzkForm
{
    Q_OBJECT
public:
    explicit TfrmSample(TfrmSource *owner);
    ~TfrmSample() override;

    // Opens the owner's viewer (or reuses it) and shows the sample of the
    // kind; a missing file is said and leaves no viewer. The result is of no
    // use to the caller.
    static int ShowWindow(TfrmSource *AOwner, int ObjectType);

    // Places and sizes a new viewer: the stored state, and a normal window
    // next to the mouse cursor at the stored size.
    void LoadLayout();
    // Stores the state, and for a normal window its place and size.
    void SaveLayout();
    void btnExitClick();

    QWidget *pnlSample = nullptr;
    QWidget *tolCmd = nullptr;
    QToolButton *btnExit = nullptr;
    TzkMemo *txtSample = nullptr;

private:
    TfrmSource *m_source = nullptr;
};
