// Terminal messages: the part of the socket protocol that creates, attaches
// to, types into, sizes, owns and kills terminals, and checks the daemon is
// alive. Any frame whose `type` is not a request's is decoded as one of these.
//
// A message is a JSON object tagged by `type`:
//   {"type":"spawn","id":1,"cols":80,"rows":24,"command":["vi"]}
// Messages are only read here; replies are built where they are performed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace protocol {

struct Msg {
    // Members in declared order: the order in which missing ones are found.
    struct Hello {
        static constexpr std::string_view type = "hello";
        std::uint64_t id = 0;
        std::uint32_t protocol = 0;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Ping {
        static constexpr std::string_view type = "ping";
        std::uint64_t id = 0;
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct Spawn {
        static constexpr std::string_view type = "spawn";
        std::uint64_t id = 0;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        std::optional<std::string> cwd;                   // none: the table's default
        std::optional<std::vector<std::string>> command;  // none: the default program
        bool raw = false;                                 // true also attaches the spawner
        friend bool operator==(const Spawn&, const Spawn&) = default;
    };
    struct Attach {
        static constexpr std::string_view type = "attach";
        std::uint64_t id = 0;
        std::string terminal;
        std::uint64_t since = 0;  // first output byte the client has not seen
        friend bool operator==(const Attach&, const Attach&) = default;
    };
    struct Kill {
        static constexpr std::string_view type = "kill";
        std::uint64_t id = 0;
        std::string terminal;
        friend bool operator==(const Kill&, const Kill&) = default;
    };
    // The four messages below never get a reply, so they carry no id.
    struct Input {
        static constexpr std::string_view type = "input";
        std::string terminal;
        std::string data;  // Base64, decoded when performed
        friend bool operator==(const Input&, const Input&) = default;
    };
    struct Resize {
        static constexpr std::string_view type = "resize";
        std::string terminal;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        friend bool operator==(const Resize&, const Resize&) = default;
    };
    struct Claim {
        static constexpr std::string_view type = "claim";
        std::string terminal;
        std::optional<std::uint16_t> cols;
        std::optional<std::uint16_t> rows;
        friend bool operator==(const Claim&, const Claim&) = default;
    };
    struct Release {
        static constexpr std::string_view type = "release";
        std::string terminal;
        friend bool operator==(const Release&, const Release&) = default;
    };

    // The order is fixed: it is the order of the names in the decoder's
    // unknown-variant message.
    using Kind = std::variant<Hello, Ping, Spawn, Attach, Kill, Input, Resize, Claim, Release>;
    Kind kind;

    std::string_view type_name() const;
    friend bool operator==(const Msg&, const Msg&) = default;
};

// Decodes a frame's JSON object. Failures carry the texts the error reply
// sends, with JSON null called "unit value":
//   "missing field `type`", "unknown variant `x`, expected one of `hello`, …",
//   "missing field `terminal`", "invalid type: unit value, expected u64",
//   "invalid value: integer `70000`, expected u16".
// Members are judged in ascending key order, wrong values before absent ones;
// members a message does not have are skipped.
Result<Msg> decode_msg(const json::Value& frame);

}  // namespace protocol
