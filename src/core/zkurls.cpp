#include "core/zkurls.h"

QString HomePageAddress()
{
    return QString();
}

QString FAQPageAddress()
{
    return QString();
}
