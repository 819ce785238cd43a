#pragma once
// The fixed waits of the design (100 ... 10000 ms) go through one seam: the program blocks, tests
// record the requested waits instead of sleeping.

#include <functional>

namespace korvel::platform {

using WaitHandler = std::function<void(int milliseconds)>;

WaitHandler SetWaitHandler(WaitHandler handler);
void FixedWait(int milliseconds);

} // namespace korvel::platform
