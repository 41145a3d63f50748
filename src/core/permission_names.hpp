#pragma once
// The operator's names of permission bits (both services share the bit layout), for report
// lines that say which permissions a copied role lacks. Pure functions; any thread.
#include <cstdint>
#include <string>

namespace gravlin {

// "Administrator, Manage Roles": the names of the set bits, lowest bit first; a bit without a
// name reads "bit N". Empty for no bits.
std::string permission_names(std::uint64_t bits);

}  // namespace gravlin
