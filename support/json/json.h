// The JSON library: one reader and writer for the whole system.
//
// Two forms of every record:
//  - the value form (snapshots, events, replies, equality and change tests):
//    a json::Value whose objects keep their keys in ascending byte order;
//  - the text form (files): compact (or indented) text with the members in
//    declaration order.
// A record's writer builds an Object in declaration order; write() gives the
// text form, sorted() the value form. A record's reader is written once with
// StructReader and reads both a document parsed from text (with positions
// and repeated-key detection, through read_text) and a value already parsed.
//
//   struct RemoteHost {
//       std::string id;
//       std::optional<std::string> user;
//       std::uint16_t port = 22;
//   };
//
//   json::Value write_remote_host(const RemoteHost& h) {
//       json::Object o;                       // declaration order
//       o.set("id", h.id);
//       o.set("user", h.user);                // an absent optional is null
//       o.set("port", h.port);
//       return o;
//   }
//   std::string text = json::write(write_remote_host(h));       // {"id":"a","user":null,"port":22}
//   json::Value value = write_remote_host(h).sorted();          // keys id, port, user
//
//   Result<RemoteHost> read_remote_host(const json::Value& v) {
//       RemoteHost h;
//       json::StructReader r("RemoteHost");   // "invalid type: …, expected struct RemoteHost"
//       r.required("id", h.id);               // "missing field `id`" when absent
//       r.optional("user", h.user);           // absent or null: nullopt
//       r.defaulted("port", h.port);          // absent: stays 22
//       ORVANE_TRY(r.read(v));
//       return h;
//   }
//   auto from_text = json::read_text(text, read_remote_host);  // "… at line 1 column 9"
//   auto from_frame = read_remote_host(*frame.find("remote")); // no positions
//
//   // Lists and maps of records, enum-like strings, internally tagged records:
//   r.required("windows", s.windows, json::vector_of(read_window));
//   auto sessions = json::read_text(text, json::map_of(read_session));
//   static const json::Variants<Axis> kAxis{{"horizontal", Axis::Horizontal},
//                                           {"vertical", Axis::Vertical}};
//   r.required("axis", split.axis, kAxis);
//   static constexpr std::string_view kLayoutTypes[] = {"block", "split"};
//   auto index = json::read_tag(v, "type", kLayoutTypes, "internally tagged enum Layout");
//   //   … then a StructReader for the variant with r.skip("type").
//
// Generic values: json::parse(text) gives the value form (frames, requests);
// json::describe() and the error builders of errors.h give serde-style texts
// ("invalid type: integer `5`, expected a string") for hand-written readers.
#pragma once

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/parser.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/json/value.h"
#include "support/json/writer.h"
