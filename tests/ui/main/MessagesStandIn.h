#pragma once

namespace zv::test {

// Registers a stand-in named as the compiler messages window unless a window of that name is registered.
void RegisterMessagesStandIn();

}  // namespace zv::test
