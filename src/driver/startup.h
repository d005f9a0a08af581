#pragma once

namespace quelbra {

// The whole run, from the error trap to the end; never returns.
[[noreturn]] void RunQuelbra();

}  // namespace quelbra
