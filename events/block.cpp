/*
 * Turns a block into JSON in two forms, a value and compact text, and reads it back from either.
 * The writers differ in key order but agree on which absent fields become null and which are left
 * out. Text input goes through the same reader as a value, so both accept the same fields.
 */
#include "events/block.h"

#include <utility>

#include "events/record_text.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/json/writer.h"

namespace events {

// The appends stand in ascending key order, which the value form promises, so a new key belongs at
// its alphabetical place.
json::Value to_value(const Block& block) {
    json::Object o;
    o.append("block_id", block.block_id);
    o.append("exit_code", block.exit_code);
    o.append("foreground", block.foreground ? to_value(*block.foreground) : json::Value());
    if (block.parent) o.append("parent", *block.parent);
    o.append("pwd", block.pwd);
    if (block.resume) o.append("resume", to_value(*block.resume));
    o.append("running", block.running);
    o.append("started", block.started);
    o.append("statuses", to_value(block.statuses));
    o.append("title", block.title);
    return o;
}

void write_text(const Block& block, std::string& out) {
    RecordText t(out);
    json::write_string(block.block_id, t.key("block_id"));
    t.key("running") += block.running ? "true" : "false";
    // The key is written once and its string kept, so that either branch appends just the value.
    std::string& exit_code = t.key("exit_code");
    exit_code += block.exit_code ? std::to_string(*block.exit_code) : "null";
    write_text(block.statuses, t.key("statuses"));
    std::string& title = t.key("title");
    if (block.title) {
        json::write_string(*block.title, title);
    } else {
        title += "null";
    }
    std::string& pwd = t.key("pwd");
    if (block.pwd) {
        json::write_string(*block.pwd, pwd);
    } else {
        pwd += "null";
    }
    std::string& foreground = t.key("foreground");
    if (block.foreground) {
        write_text(*block.foreground, foreground);
    } else {
        foreground += "null";
    }
    if (block.parent) json::write_string(*block.parent, t.key("parent"));
    t.key("started") += std::to_string(block.started);
    if (block.resume) write_text(*block.resume, t.key("resume"));
    t.close();
}

// The reader first learns where each field goes and sees the value only in the last step, so the
// block holds nothing but defaults until then.
Result<Block> read_block(const json::Value& value) {
    Block block;
    json::StructReader r("Block");
    r.required("block_id", block.block_id);
    r.required("running", block.running);
    r.optional("exit_code", block.exit_code);
    r.required("statuses", block.statuses, status::read_records);
    r.optional("title", block.title);
    r.optional("pwd", block.pwd);
    r.optional("foreground", block.foreground, read_process);
    r.optional("parent", block.parent);
    r.defaulted("started", block.started);
    r.optional("resume", block.resume, read_resume);
    ORVANE_TRY(r.read(value));
    return block;
}

Result<Block> parse_block(std::string_view text) {
    return json::read_text(text, read_block);
}

}  // namespace events
