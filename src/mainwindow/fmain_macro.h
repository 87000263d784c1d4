#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The file dialogs of the key-macro commands. Filters are "desc|pattern"
// pairs joined by "|"; FilterIndex is 1-based. True with the chosen file
// when the user confirmed. Tests replace it.
struct TMacroFileRequest
{
    bool Save = true;
    QString Title;
    QString FileName;
    QString Filter;
};
extern std::function<bool(QWidget *owner, const TMacroFileRequest &request, QString &file, int &filterIndex)>
    MacroFileDialog;

// The macro file's name as saved: a name without a known extension gets
// ".txt" for the second filter and ".zkmcr" otherwise (CompleteSaveFileName:
// empty when the user keeps a file that name would replace).
QString MacroSaveFileName(const QString &chosen, int filterIndex);
