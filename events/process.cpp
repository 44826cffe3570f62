#include "events/process.h"

#include "support/json/json.h"

namespace events {
namespace {

bool reserved(std::string_view key) {
    return key == "name" || key == "cwd" || key == "pid";
}

json::Object declared(const Process& process) {
    json::Object o;
    o.set("name", process.name);
    o.set("cwd", process.cwd);
    o.set("pid", process.pid);
    for (const auto& [key, value] : process.extra) {
        // Further values are generic values: their objects sorted by key in
        // every form, however code built them.
        if (!reserved(key)) o.append(key, value.sorted());
    }
    return o;
}

}  // namespace

json::Value to_value(const Process& process) {
    return json::Value(declared(process)).sorted();
}

void write_text(const Process& process, std::string& out) {
    json::write(declared(process), out);
}

Result<Process> read_process(const json::Value& value) {
    Process process;
    json::StructReader r("Process");
    r.required("name", process.name);
    r.required("cwd", process.cwd);
    r.required("pid", process.pid);
    ORVANE_TRY(r.read(value));
    // Further values are passed on as generic values: their own objects
    // sorted, a repeated key once with its last value.
    for (const json::Member& m : value.as_object()) {
        if (!reserved(m.key)) process.extra.insert_or_assign(m.key, m.value.sorted());
    }
    return process;
}

Result<std::optional<Process>> Process::parse_optional(std::string_view text) {
    return json::read_text(text, [](const json::Value& value) -> Result<std::optional<Process>> {
        if (value.is_null()) return std::optional<Process>();
        auto process = read_process(value);
        if (!process.ok()) return process.error();
        return std::optional<Process>(std::move(process).value());
    });
}

}  // namespace events
