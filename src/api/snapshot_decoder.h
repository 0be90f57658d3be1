// Decodes one element of the snapshot list (GET /api/v1/snapshots) into a
// record without building a JSON document: a list of a million snapshots is
// decoded element by element, and a document per element costs more than
// everything else the list does.
#pragma once

#include <string_view>

#include "api/records.h"
#include "base/error.h"

namespace stashwick::api {

// Same result and same errors as decode(element, out): an element in the
// daemon's usual form (each member once, in its own spelling, of its own type)
// is read straight from the parser's events; anything else (a null member, a
// member named in another letter case, a repeated one, invalid UTF-8, a type
// error) is decoded through the JSON document as any other reply is. `out` is
// replaced.
Status decodeSnapshot(std::string_view element, SnapshotResponse& out);

}  // namespace stashwick::api
