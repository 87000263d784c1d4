#pragma once

#include "admin/fadmintool.h"

#include <QString>
#include <QStringList>

class TzkStrEdit;
class TzkStringGrid;

// "DATA" for .mdf and .ndf files, "LOG" for .ldf, else empty.
QString AttachFileKind(const QString &fileName);
// The files the grid proposes for a chosen primary file, from the paths the
// primary file records (`primary` the index of its own): the primary row is
// the chosen file; when that was recorded in another folder (the files were
// moved), the others are proposed in the chosen file's folder under their
// recorded names, else where they were recorded.
QStringList AttachFileProposals(const QString &chosen, const QStringList &recorded, int primary);
// The attach statement: the database and its files, empty ones left out.
QString AttachScript(const QString &database, const QStringList &files);

// The attach window "アタッチ": a database from its primary data file and the
// files that file lists.
class TfrmAttach : public TfrmAdminTool
{
    Q_OBJECT
public:
    // Opens the window for the connection window; EAbort when one of that
    // caption is open, which comes to the front.
    static TfrmAttach *ShowWindow(TfrmObject *AOwner);

    explicit TfrmAttach(TfrmObject *AOwner);

    // Asks the server for the name (when none is typed) and the file list
    // of the primary file in txtMdfFile.
    void ReadPrimaryFile();
    // Leaving the primary file's edit reads a path not read yet.
    void txtMdfFileExit();
    void actExecExecute();
    void cmbConnectionChange();

    QWidget *pnlAttach = nullptr;
    TzkStrEdit *txtMdfFile = nullptr;
    TzkStrEdit *txtdatabase = nullptr;
    QToolButton *btnMDFFile = nullptr;
    TzkStringGrid *grdFile = nullptr;

private:
    void btnMDFFileClick();
    QString m_readPath; // the primary file the grid shows
};
