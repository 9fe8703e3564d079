#pragma once

namespace stallwick_app {
class PageRegistry;
}  // namespace stallwick_app

namespace stallwick_app::accounts::ui {

// "Settings" and "Employees", and the frame's "Switch branch" action.
void registerAccountsPages(PageRegistry& registry);

}  // namespace stallwick_app::accounts::ui
