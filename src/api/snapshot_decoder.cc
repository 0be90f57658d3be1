/*
 * Reads one snapshot element from nlohmann's SAX events instead of building a DOM. SnapshotEvents
 * tracks its position with place_ and member_, writes known members straight into the caller's
 * record, and skips unknown members of any shape. Any event it does not expect returns false,
 * which stops the parser. decodeSnapshot then clears the record and passes the same text to
 * decode, so the fast path only has to handle input it fully accepts.
 */
#include "api/snapshot_decoder.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "api/json.h"

namespace stashwick::api {
namespace {

using SaxJson = nlohmann::json;

// Deeper than any snapshot record nests; the document decoder judges such input.
constexpr int kMaxSkipDepth = 64;

// Fills a record from the parser's events. Returning false stops the parser:
// the element is then left to the document decoder, which gives the result
// (or the error) every other reply gets.
class SnapshotEvents {
 public:
  using number_integer_t = SaxJson::number_integer_t;
  using number_unsigned_t = SaxJson::number_unsigned_t;
  using number_float_t = SaxJson::number_float_t;
  using string_t = SaxJson::string_t;
  using binary_t = SaxJson::binary_t;

  explicit SnapshotEvents(SnapshotResponse& out) : out_(out) {}

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t value) {
    // Only a pending size member takes an integer here. For example, {"size": 42} stores 42, while
    // an integer for any other member goes through scalar().
    if (place_ != Place::kMember || member_ != Member::kSize) return scalar();
    out_.size = value;
    place_ = Place::kRecord;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    if (place_ != Place::kMember || member_ != Member::kSize) return scalar();
    // A value above INT64_MAX, such as 2^63, cannot be stored, so the range error is left to the
    // document decoder.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return false;
    out_.size = static_cast<int64_t>(value);
    place_ = Place::kRecord;
    return true;
  }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  bool binary(binary_t&) { return false; }

  // A string inside paths is appended, a string inside tags is paired with the key that key() just
  // stored, and a pending member's string is assigned by member_. A string anywhere else stops the
  // parse.
  bool string(string_t& value) {
    switch (place_) {
      case Place::kSkipping:
        return true;
      case Place::kPaths:
        out_.paths.push_back(std::move(value));
        return true;
      case Place::kTags:
        out_.tags[std::move(tagKey_)] = std::move(value);
        return true;
      case Place::kMember:
        place_ = Place::kRecord;
        break;
      default:
        return false;
    }
    switch (member_) {
      case Member::kId:
        out_.id = std::move(value);
        return true;
      case Member::kHostname:
        out_.hostname = std::move(value);
        return true;
      case Member::kTime: {
        // A time that parseRFC3339 rejects stops the parse, so the error message comes from the
        // document decoder.
        auto parsed = parseRFC3339(value);
        if (!parsed) return false;
        out_.time = *parsed;
        return true;
      }
      case Member::kOther:
        return true;
      // A string for paths, tags or size is a type mismatch, so it is left to the fallback.
      default:
        return false;
    }
  }

  // Nesting inside a skipped value is bounded. The unknown member's own object counts as depth 1,
  // so a 65th level returns false.
  bool start_object(std::size_t) {
    switch (place_) {
      case Place::kStart:
        place_ = Place::kRecord;
        return true;
      case Place::kSkipping:
        return ++skipDepth_ <= kMaxSkipDepth;
      case Place::kMember:
        if (member_ == Member::kTags) {
          place_ = Place::kTags;
          return true;
        }
        return startSkipping();
      default:
        return false;
    }
  }

  // A top-level array, or an array for any known member other than paths, stops the parse.
  bool start_array(std::size_t) {
    switch (place_) {
      case Place::kSkipping:
        return ++skipDepth_ <= kMaxSkipDepth;
      case Place::kMember:
        if (member_ == Member::kPaths) {
          place_ = Place::kPaths;
          out_.paths.setPresent(true);
          return true;
        }
        return startSkipping();
      default:
        return false;
    }
  }

  // Closing from kRecord is the only way to reach kDone, which complete() requires.
  bool end_object() {
    switch (place_) {
      case Place::kSkipping:
        return endSkipped();
      case Place::kTags:
        place_ = Place::kRecord;
        return true;
      case Place::kRecord:
        place_ = Place::kDone;
        return true;
      default:
        return false;
    }
  }

  bool end_array() {
    switch (place_) {
      case Place::kSkipping:
        return endSkipped();
      case Place::kPaths:
        place_ = Place::kRecord;
        return true;
      default:
        return false;
    }
  }

  // At record level each known member may appear only once, tracked by one bit per Member value in
  // seen_ (kId is 1, kTime 2, up to kSize 32). Unknown names become kOther and set no bit, so
  // repeats of them are accepted.
  bool key(string_t& name) {
    if (place_ == Place::kSkipping) return true;
    if (place_ == Place::kTags) {
      tagKey_ = std::move(name);
      return true;
    }
    if (place_ != Place::kRecord) return false;
    static constexpr std::pair<std::string_view, Member> kMembers[] = {
        {"id", Member::kId},       {"time", Member::kTime}, {"hostname", Member::kHostname},
        {"paths", Member::kPaths}, {"tags", Member::kTags}, {"size", Member::kSize},
    };
    member_ = Member::kOther;
    for (const auto& [spelling, member] : kMembers) {
      if (name == spelling) {
        const auto bit = 1u << static_cast<unsigned>(member);
        if (seen_ & bit) return false;  // a repeated member: the document decides which wins
        seen_ |= bit;
        member_ = member;
        break;
      }
      if (memberNameMatches(name, spelling)) return false;  // another spelling of a member
    }
    place_ = Place::kMember;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool complete() const { return place_ == Place::kDone; }

 private:
  enum class Place { kStart, kRecord, kMember, kPaths, kTags, kSkipping, kDone };
  // Unsigned because each value is also the shift count for its bit in seen_.
  enum class Member : unsigned { kId, kTime, kHostname, kPaths, kTags, kSize, kOther };

  // A scalar member value: only members this record does not know take them here.
  bool scalar() {
    if (place_ == Place::kSkipping) return true;
    // So a null, boolean or float for any known member stops the fast path.
    if (place_ != Place::kMember || member_ != Member::kOther) return false;
    place_ = Place::kRecord;
    return true;
  }
  // Only an unknown member may hold an object or array to skip. Depth starts at 1 for its opening
  // bracket, so the matching close returns to kRecord.
  bool startSkipping() {
    if (member_ != Member::kOther) return false;
    place_ = Place::kSkipping;
    skipDepth_ = 1;
    return true;
  }
  bool endSkipped() {
    if (--skipDepth_ == 0) place_ = Place::kRecord;
    return true;
  }

  SnapshotResponse& out_;
  Place place_ = Place::kStart;
  Member member_ = Member::kOther;
  unsigned seen_ = 0;
  int skipDepth_ = 0;
  std::string tagKey_;
};

}  // namespace

Status decodeSnapshot(std::string_view element, SnapshotResponse& out) {
  out = SnapshotResponse{};
  bool read = false;
  try {
    SnapshotEvents events(out);
    read = SaxJson::sax_parse(element.data(), element.data() + element.size(), &events) &&
           events.complete();
  } catch (const std::exception&) {
    read = false;
  }
  if (read) return {};
  // A stopped run may already have filled some members, so the record is cleared again before the
  // document decoder writes it.
  out = SnapshotResponse{};
  return decode(element, out);
}

}  // namespace stashwick::api
