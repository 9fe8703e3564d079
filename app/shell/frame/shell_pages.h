#pragma once

namespace quorvel_app {

class PageRegistry;

// The pages of the shell itself: Help.
void registerShellPages(PageRegistry& registry);

}  // namespace quorvel_app
