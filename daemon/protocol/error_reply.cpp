/*
 * Builds the JSON replies that tell a client something failed. The overloads of error() all end in
 * the one taking a JSON id and a text, so the reply's shape is set in a single place. The helpers
 * that start from a frame differ in how they treat a missing `id`: one answers with null, the
 * other gives no reply. The last two functions only word an Error, which still has to pass through
 * error() to be sent.
 */
#include "daemon/protocol/error_reply.h"

#include <string>
#include <utility>

namespace server {

json::Value error(const json::Value& id, std::string_view message) {
    // Inserted in ascending key order: the value form as it goes on the wire.
    json::Object reply;
    reply.set("id", id);
    reply.set("message", message);
    reply.set("type", "error");
    return reply;
}

json::Value error(std::uint64_t id, std::string_view message) {
    return error(json::Value(id), message);
}

json::Value error(const json::Value& id, const Error& failure) {
    return error(id, std::string_view(failure.message));
}

json::Value error(std::uint64_t id, const Error& failure) {
    return error(json::Value(id), std::string_view(failure.message));
}

json::Value frame_id(const json::Value& frame) {
    const json::Value* id = frame.find("id");
    return id ? *id : json::Value();
}

json::Value request_error(const json::Value& frame, const Error& failure) {
    return error(frame_id(frame), failure);
}

std::optional<json::Value> message_error(const json::Value& frame, const Error& failure) {
    const json::Value* id = frame.find("id");
    // Presence is tested through the pointer, so `"id":null` still gets a reply, with a null id.
    if (!id) return std::nullopt;
    return error(*id, failure);
}

Error task_cancelled(std::uint64_t task) {
    return fail("task " + std::to_string(task) + " was cancelled");
}

Error task_panicked(std::uint64_t task, std::optional<std::string_view> message) {
    // Task 7 with the message boom reads: task 7 panicked with message "boom". A present but empty
    // message still adds the pair of quotes.
    std::string text = "task " + std::to_string(task) + " panicked";
    if (message) {
        text += " with message \"";
        text += *message;
        text += '"';
    }
    return fail(std::move(text));
}

}  // namespace server
