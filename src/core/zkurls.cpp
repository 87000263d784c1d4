/*
 * Looks up each web address anew at every call. A variable that is set wins over the built-in
 * address even when its value is empty, which allows a page to be switched off.
 */
#include "core/zkurls.h"

namespace {

// The built-in address, unless the environment names another.
QString address(const char *variable, const QString &builtIn)
{
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : builtIn;
}

} // namespace

QString HomePageAddress()
{
    return address("ZK_URL_HOME", QString());
}

QString FAQPageAddress()
{
    return address("ZK_URL_FAQ", QString());
}

QString NewsFileAddress()
{
    return address("ZK_URL_NEWS_FILE", QString());
}

QString NewsPageAddress()
{
    return address("ZK_URL_NEWS_PAGE", QString());
}
