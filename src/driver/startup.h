#pragma once

#include <string>
#include <vector>

namespace quelbra {

// The whole run, from the error trap to the end, for the command line's arguments (the
// program's name first); never returns.
[[noreturn]] void RunQuelbra(const std::vector<std::string>& arguments);

}  // namespace quelbra
