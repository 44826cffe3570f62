// `--extra-listen` values as the daemon reads them.
#include "daemon/network/extra_listen.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using listener::Anonymous;
using listener::Serve;
using listener::Tailnet;

// What a value gives, written the way a person would say it.
std::string outcome(std::string_view value) {
    // A refused value gives its message after "error: ", so the table checks the exact wording as
    // well as the refusal.
    auto parsed = listener::parse(value);
    if (!parsed) return "error: " + parsed.message();
    if (auto* a = std::get_if<Anonymous>(&*parsed)) return "anonymous " + a->address.text();
    if (auto* t = std::get_if<Tailnet>(&*parsed)) return "tailnet " + std::to_string(t->port);
    // Only Serve is left here. std::get throws if the variant holds something else, so a new kind
    // of target needs its own branch above.
    return "serve " + std::get<Serve>(*parsed).path;
}

TEST(ExtraListen, Table) {
    struct Case {
        std::string value;
        std::string outcome;
    };
    const Case cases[] = {
        {"tailnet://", "tailnet 7297"},
        {"tailnet://:", "tailnet 7297"},
        {"tailnet://:7297", "tailnet 7297"},
        {"tailnet://:443", "tailnet 443"},
        {"tailnet://:+80", "tailnet 80"},
        {"tailnet://:0", R"(error: bad port in "tailnet://:0")"},
        {"tailnet://:65536", R"(error: bad port in "tailnet://:65536")"},
        {"tailnet://:-1", R"(error: bad port in "tailnet://:-1")"},
        {"tailnet://:x", R"(error: bad port in "tailnet://:x")"},
        {"tailnet://443", R"(error: bad port in "tailnet://443")"},
        {":8080", "anonymous 0.0.0.0:8080"},
        {":+8080", "anonymous 0.0.0.0:8080"},
        {":0", "anonymous 0.0.0.0:0"},
        {"127.0.0.1:8080", "anonymous 127.0.0.1:8080"},
        {"[::]:8080", "anonymous [::]:8080"},
        {"[0:0:0:0:0:0:0:1]:22", "anonymous [::1]:22"},
        {"[fd7a:115c:a1e0:0::1]:7297", "anonymous [fd7a:115c:a1e0::1]:7297"},
        {":",
         R"(error: unsupported listener ":"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {":abc",
         R"(error: unsupported listener ":abc"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {"::1:80",
         R"(error: unsupported listener "::1:80"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {"localhost:80",
         R"(error: unsupported listener "localhost:80"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {"",
         R"(error: unsupported listener ""; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {"x\"\\\n",
         R"(error: unsupported listener "x\"\\\n"; use tailnet://:PORT, tailnet-serve:///path.sock or :PORT)"},
        {"tailnet-serve:///run/orvane/serve.sock", "serve /run/orvane/serve.sock"},
        {"tailnet-serve:///", "serve /"},
        {"tailnet-serve://",
         R"(error: "tailnet-serve://" needs an absolute socket path, like tailnet-serve:///run/orvane/serve.sock)"},
        {"tailnet-serve://run/x.sock",
         R"(error: "tailnet-serve://run/x.sock" needs an absolute socket path, like tailnet-serve:///run/orvane/serve.sock)"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every row that differs.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.value), c.outcome) << "value " << c.value;
}

}  // namespace
