// The order in which record readers visit an object's members.
#pragma once

#include <vector>

#include "support/json/value.h"

namespace json::detail {

// A document's members in source order, repeated keys included; any other
// object's members in ascending key order, a repeated key once (its last
// occurrence), as the value form would hold them.
void visit_order(const Value& object, std::vector<const Member*>& out);

}  // namespace json::detail
