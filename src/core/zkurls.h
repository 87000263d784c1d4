#pragma once

#include <QString>

// The product's web addresses. An empty address means the product has no
// such page: the menus leave its item out. Each can be set for a run by an
// environment variable (ZK_URL_HOME, ZK_URL_FAQ, ZK_URL_NEWS_FILE,
// ZK_URL_NEWS_PAGE), which tests use.
QString HomePageAddress();
QString FAQPageAddress();
// The news file whose Last-Modified time the news check compares, and the
// page the news menu opens.
QString NewsFileAddress();
QString NewsPageAddress();
