#pragma once

#include "app/model/business_workspace.h"
#include "app/model/product.h"

#include <QList>

namespace quorvel_app {

// The eight demo products, with the accents of the theme in use.
QList<Product> demoProducts(bool darkTheme = false);

// Two new demo workspaces ("biz-hq", then "biz-riverside"), each with its own
// copy of the demo products. The home page holds them before a sign-in and
// again after a logout; they are never saved.
QList<BusinessWorkspace> createDemoBusinessWorkspaces(bool darkTheme = false);

}  // namespace quorvel_app
