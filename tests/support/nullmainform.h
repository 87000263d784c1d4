#pragma once

// A main window that has none of its parts, installed as zkMainForm while it
// lives: a test overrides what it watches (the loop messages) and leaves
// the rest answering null.

#include "core/zkwindows.h"

class TNullMainForm : public IzkMainForm
{
public:
    TNullMainForm() { zkMainForm = this; }
    ~TNullMainForm() override { zkMainForm = nullptr; }
    TNullMainForm(const TNullMainForm &) = delete;
    TNullMainForm &operator=(const TNullMainForm &) = delete;

    QMainWindow *Window() override { return nullptr; }
    QMdiArea *MDIClient() const override { return nullptr; }
    QComboBox *cmbDBName() const override { return nullptr; }
    TzkTaskBar *pagTaskBar() const override { return nullptr; }
    TzkStatusBar *stsMain() const override { return nullptr; }
    TzkImageList *imgMain() const override { return nullptr; }
    QMenu *popEditor() const override { return nullptr; }
    TzkConnectionWindow *CurrentForm() const override { return nullptr; }
    void MenuUpdate() override {}
    void cmbDBNameChange() override {}
    void SetDefMessage() override {}
    void SetLoopMessage(int, int) override {}
    void ShowWorkSpace(TzkConnectionWindow *) override {}
    QWidget *FindWindow(const QMetaObject &, const QString &, bool, const TzkConnectionWindow *) override
    {
        return nullptr;
    }
};
