#include "tervix/core/parser/csi_parameters.h"

namespace tervix {

namespace {
// Never freed, so an empty view's base stays valid for the process.
constexpr int kNoParameter = 0;
}  // namespace

CsiParameters CsiParameters::empty() {
    return {&kNoParameter, 0, 0};
}

CsiParameters CsiParameters::slice(int from, int to) const {
    if (from < 0 || from > to || to > count_) trap();
    return {base_ + from, to - from, from < 64 ? colonMask_ >> from : 0};
}

void CsiParameters::trap() {
    __builtin_trap();
}

}  // namespace tervix
