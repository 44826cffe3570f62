// The terminfo capabilities the terminal reports over XTGETTCAP, as the
// complete reply for each requested name.
#pragma once

#include <string>
#include <unordered_map>

namespace tervix::TervixTerminfo {

// Key: the capability name in upper-case hexadecimal, two digits per byte
// ("colors" is 636F6C6F7273). Value: the whole reply, ESC P 1+r, the key,
// "=" and the value in upper-case hexadecimal (no "=" part for a boolean),
// ESC \. Built once on first use; safe to read from any thread.
const std::unordered_map<std::string, std::string>& xtgettcapReplies();

}  // namespace tervix::TervixTerminfo
