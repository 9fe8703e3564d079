#pragma once

namespace stallwick_app {

class PageRegistry;

// "Settings" and "Employees", and the frame's "Switch branch" action.
void registerAccountsPages(PageRegistry& registry);

}  // namespace stallwick_app
