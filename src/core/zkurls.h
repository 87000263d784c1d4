#pragma once

#include <QString>

// The product's web pages. An empty address means the product has no such
// page: the menus leave its item out.
QString HomePageAddress();
QString FAQPageAddress();
