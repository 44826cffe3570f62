/*
 * Walks two names side by side and returns at the first difference, taking digit runs as numbers
 * and other bytes in lower case. Runs are never converted to integers, so their length cannot
 * overflow anything.
 */
#include "app/core/finding/natural_order.h"

#include <cctype>

namespace app {
namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the runs by value: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Stopping one short of the end keeps a last digit, so "000" compares as "0".
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // "007" against "10" leaves lengths 1 and 2, so the first is smaller.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
            // Runs of equal value are skipped whole whatever their zeros, so "a01" and "a1"
            // compare as 0 though they differ.
            i = ei;
            j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace app
