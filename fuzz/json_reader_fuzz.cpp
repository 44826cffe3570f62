// Both JSON readers on arbitrary bytes: they agree, never crash, and whatever
// they accept is written and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Probe {
    std::string id;
    std::optional<std::uint16_t> port;
    std::vector<json::Value> items;
};

Result<Probe> read_probe(const json::Value& v) {
    Probe p;
    json::StructReader r("Probe");
    r.required("id", p.id);
    r.optional("port", p.port);
    r.defaulted("items", p.items);
    ORVANE_TRY(r.read(v));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = json::parse(text);
    auto document = json::parse_document(text);
    check(value.ok() == document.ok());
    if (!value.ok()) {
        check(value.error().message == document.error().message);
        return 0;
    }
    check(document->sorted() == *value);

    auto compact = json::parse(json::write(*value));
    check(compact.ok() && *compact == *value);
    auto pretty = json::parse(json::write_pretty(*value));
    check(pretty.ok() && *pretty == *value);
    auto document_text = json::parse_document(json::write(*document));
    check(document_text.ok() && *document_text == *document);

    // Record reading must fail or succeed cleanly, from text and from the value.
    auto from_text = json::read_text(text, read_probe);
    auto from_value = read_probe(*value);
    if (from_text.ok()) check(from_value.ok());
    if (!from_text.ok()) check(from_text.message().find(" at line ") != std::string::npos);
    return 0;
}
