#pragma once

namespace stallwick_app {

class PageRegistry;

// The pages of the shell itself: Help.
void registerShellPages(PageRegistry& registry);

}  // namespace stallwick_app
