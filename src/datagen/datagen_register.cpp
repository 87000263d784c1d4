#include "datagen/datagen_register.h"

#include "connection/fobject_open.h"
#include "datagen/fcomp.h"
#include "datagen/fdatagen.h"

void RegisterDataGenWindows()
{
    // A modal window: shown and closed inside its factory.
    RegisterWindow(QStringLiteral("TfrmDataGenerate"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        TfrmDataGenerate::ShowWindow(owner, a.DataBase, a.Schema, a.ObjectName);
        return nullptr;
    });
    RegisterCompWindow();
}
