/*
 * Builds chained errors and searches a chain, outermost error first, for a kind.
 */
#include "base/error.h"

namespace stashwick {

Error Error::wrap(std::string_view prefix, Error cause) {
  // The wrapper is always kGeneric; the cause's kind stays reachable through is() and find().
  Error outer(std::string(prefix) + ": " + cause.message(), ErrorKind::kGeneric);
  outer.cause_ = std::make_shared<const Error>(std::move(cause));
  return outer;
}

const Error* Error::find(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return e;
  }
  return nullptr;
}

bool Error::is(ErrorKind kind) const { return find(kind) != nullptr; }

}  // namespace stashwick
