/*
 * Decodes a JSON object into bound variables by running declared decoders over its members.
 * Declarations gather in fields_ and skipped_; read() then passes the members to visit() one by
 * one and afterwards settles the fields that no member supplied. The first failure ends the run,
 * and variables decoded before it keep their new values.
 */
#include "support/json/struct_reader.h"

#include "support/json/error_spot.h"
#include "support/json/visit_order.h"

namespace json {

StructReader::StructReader(std::string_view name) : expected_("struct " + std::string(name)) {}

StructReader& StructReader::deny_unknown() {
    deny_unknown_ = true;
    return *this;
}

StructReader& StructReader::null_as_unit() {
    null_word_ = NullWord::Unit;
    return *this;
}

StructReader& StructReader::expecting(std::string expected) {
    expected_ = std::move(expected);
    return *this;
}

StructReader& StructReader::skip(std::string_view key) {
    skipped_.emplace_back(key);
    return *this;
}

StructReader& StructReader::add(std::string_view key, Presence presence, Decoder decode,
                                std::function<void()> absent) {
    fields_.push_back(Field{std::string(key), presence, std::move(decode), std::move(absent)});
    return *this;
}

std::vector<std::string_view> StructReader::fields() const {
    std::vector<std::string_view> names;
    names.reserve(fields_.size());
    for (const Field& f : fields_)
        names.push_back(f.key);
    return names;
}

Result<void> StructReader::visit(const Member& m, NullWord w) {
    // Skipped keys are tested first, so they pass even after deny_unknown() and however often they
    // repeat.
    for (const std::string& key : skipped_) {
        if (key == m.key) return {};
    }
    Field* field = nullptr;
    for (Field& f : fields_) {
        if (f.key == m.key) {
            field = &f;
            break;
        }
    }
    if (field == nullptr) {
        if (!deny_unknown_) return {};
        Error e = unknown_field(m.key, fields());
        // A key in JSON text ends after its opening brace and quotes, so 0 can't be a real offset
        // and means there is none to remember.
        if (m.key_end != 0) detail::remember(e, m.key_end);
        return e;
    }
    if (field->seen) {
        Error e = duplicate_field(m.key);
        if (m.key_end != 0) detail::remember(e, m.key_end);
        return e;
    }
    field->seen = true;
    auto decoded = field->decode(m.value, w);
    if (!decoded.ok()) {
        // A failure without a place of its own (a reader's own text) is placed
        // after the value being read.
        if (!detail::remembered(decoded.error())) return locate(decoded.error(), m.value);
        return decoded.error();
    }
    return {};
}

Result<void> StructReader::read(const Value& v) {
    if (!v.is_object()) return invalid_type(v, expected_, null_word_);
    // Flags left from an earlier read() would make its members look like duplicates.
    for (Field& f : fields_)
        f.seen = false;
    std::vector<const Member*> members;
    detail::visit_order(v, members);
    for (const Member* m : members)
        ORVANE_TRY(visit(*m, null_word_));
    for (Field& f : fields_) {
        if (f.seen) continue;
        if (f.presence == Presence::Required) return locate(missing_field(f.key), v);
        // Only optional fields carry this callback; for defaulted ones it is empty and the
        // variable stays untouched.
        if (f.absent) f.absent();
    }
    return {};
}

}  // namespace json
