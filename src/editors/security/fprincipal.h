#pragma once

// What the user, role, schema and login editors share as windows: the
// change a compile runs, built before it, and the end of its run.

#include "editors/fobjecteditor.h"

#include <memory>

struct TPrincipalChange;
class TzkStrEdit;

class TfrmPrincipalEditor : public TfrmObjectEditor
{
    Q_OBJECT
public:
    explicit TfrmPrincipalEditor(TfrmObject *owner);
    ~TfrmPrincipalEditor() override;

    TzkStrEdit *txtName = nullptr; // the principal's (or schema's) name, made by each editor

protected:
    // The calls that run after the commit; then, when the change's text
    // created the object under another name, the window follows that name.
    void AfterExecute(TCompileNames &names) override;

    // The compile being run (built by CheckFields).
    std::unique_ptr<TPrincipalChange> m_change;
    // Set while fields are filled from the server (or by the program): their
    // change handlers stay quiet.
    bool m_loading = false;
};
