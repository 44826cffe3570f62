// Appends a record's compact text form: "{", then `"key":value` pairs joined
// by ",", then "}", with no white space anywhere.
//
//   RecordText t(out);
//   json::write_string(r.agent, t.key("agent"));
//   t.close();
#pragma once

#include <string>
#include <string_view>

#include "support/json/writer.h"

namespace events {

class RecordText {
  public:
    explicit RecordText(std::string& out) : out_(out) { out_ += '{'; }

    // Writes the separator and `"key":`, and returns the buffer for the value.
    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        json::write_string(name, out_);
        out_ += ':';
        return out_;
    }

    void close() { out_ += '}'; }

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace events
