#pragma once

namespace quorvel_app {
class PageRegistry;
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// "Settings" and "Employees", and the frame's "Switch branch" action.
void registerAccountsPages(PageRegistry& registry);

}  // namespace quorvel_app::accounts::ui
