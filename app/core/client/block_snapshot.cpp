/*
 * Turns panes and their foreground processes from JSON into structs and back under the same keys.
 * A read binds keys to fields, then runs the reader once, so a failure returns an error and no
 * half-filled struct. Writing leaves out optional fields that are unset.
 */
#include "app/core/client/block_snapshot.h"

#include "app/core/client/json_value.h"
#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

Result<ForegroundProcess> ForegroundProcess::read(const json::Value& value) {
    ForegroundProcess p;
    json::StructReader r("ForegroundProcess");
    r.required("name", p.name);
    r.required("cwd", p.cwd);
    r.required("pid", p.pid, readInteger<std::uint32_t>);
    r.optional("executable", p.executable);
    r.optional("argv", p.argv);
    // Nothing is taken from the value before this call; the lines above only say where each key
    // goes.
    ORVANE_TRY(r.read(value));
    return p;
}

json::Value ForegroundProcess::toJson() const {
    json::Object o;
    o.append("name", name);
    o.append("cwd", cwd);
    o.append("pid", pid);
    if (executable) o.append("executable", *executable);
    // An empty list is written as an empty array and an unset one is left out, so the two stay
    // distinct.
    if (argv) {
        json::Array items(argv->begin(), argv->end());
        o.append("argv", std::move(items));
    }
    return o;
}

Result<BlockSnapshot> BlockSnapshot::read(const json::Value& value) {
    BlockSnapshot b;
    json::StructReader r("BlockSnapshot");
    r.required("block_id", b.blockID);
    r.required("running", b.running);
    r.optional("exit_code", b.exitCode, readInteger<std::int64_t>);
    r.required("statuses", b.statuses, &StatusRecords::read);
    r.optional("title", b.title);
    r.optional("pwd", b.pwd);
    r.optional("foreground", b.foreground, &ForegroundProcess::read);
    r.optional("parent", b.parent);
    r.optional("started", b.started);
    ORVANE_TRY(r.read(value));
    return b;
}

json::Value BlockSnapshot::toJson() const {
    json::Object o;
    o.append("block_id", blockID);
    o.append("running", running);
    // Tests for presence, not value: an exit code of 0 is written.
    if (exitCode) o.append("exit_code", *exitCode);
    o.append("statuses", statuses.toJson());
    if (title) o.append("title", *title);
    if (pwd) o.append("pwd", *pwd);
    if (foreground) o.append("foreground", foreground->toJson());
    if (parent) o.append("parent", *parent);
    if (started) o.append("started", writeNumber(*started));
    return o;
}

}  // namespace app
