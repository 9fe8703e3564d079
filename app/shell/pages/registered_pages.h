#pragma once

namespace quorvel_app {

class PageRegistry;

// Fills `registry` with every feature's pages: the one place that knows
// every feature's ui library, so the frame and the pages never include each
// other.
void registerAllPages(PageRegistry& registry);

}  // namespace quorvel_app
